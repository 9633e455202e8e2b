// What happens at the head office, as it happens: /api/events (Server-Sent Events).
// A page reads its state once the stream is open, never before: a change between the
// reading and the opening would be heard by neither. Events that come while the state
// is being read wait and follow it. The browser connects again by itself when the
// stream breaks; whatever happened in between was not heard, so the state is read
// afresh at each opening.
//
// A page out of sight lets its stream go and opens it again when it is looked at: a
// browser keeps at most six connections to one server over HTTP/1.1, and a seventh
// tab holding a stream would leave the pages no connection to load anything with.
import { ApiError, get } from './api.js';

// How long a page waits for the stream before it shows its state without it.
const OPEN_WAIT_MS = 3000;
const RETRY_MS = 5000;

// `handlers`: {office(row), publication(p), outcome(o), alert(a)}; `load()`: reads the
// state (a promise); `onState(connected)`: for the page's indicator.
export function listen(handlers, { load, onState = () => {} }) {
  let source = null;
  let queue = null; // events held while the state is read
  let loadedOnce = false;
  let retry = null;
  let closed = false;

  const deliver = (type, data) => {
    try {
      handlers[type](data);
    } catch (e) {
      console.error(e);
    }
  };

  const reload = async () => {
    queue = queue || [];
    try {
      await load();
    } finally {
      loadedOnce = true;
      const held = queue;
      queue = null;
      for (const [type, data] of held) deliver(type, data);
    }
  };

  // Without the stream the page still shows what there is.
  const fallback = setTimeout(() => { if (!loadedOnce && !queue) reload(); }, OPEN_WAIT_MS);

  const connect = () => {
    if (closed || document.hidden || source) return;
    const stream = new EventSource('/api/events');
    source = stream;
    for (const type of Object.keys(handlers)) {
      stream.addEventListener(type, (event) => {
        let data;
        try {
          data = JSON.parse(event.data);
        } catch {
          return;
        }
        if (queue) queue.push([type, data]);
        else deliver(type, data);
      });
    }
    stream.addEventListener('open', () => {
      clearTimeout(fallback);
      onState(true);
      reload();
    });
    stream.addEventListener('error', () => {
      if (stream !== source) return; // one let go meanwhile
      onState(false);
      if (stream.readyState !== EventSource.CLOSED) return; // the browser tries again itself
      // Refused outright: the session may have ended (then the API's call goes to the
      // login page), or the service has as many pages open as it takes.
      stream.close();
      source = null;
      clearTimeout(retry);
      retry = setTimeout(async () => {
        try {
          await get('/api/session');
        } catch (e) {
          if (e instanceof ApiError && e.status === 401) return;
        }
        connect();
      }, RETRY_MS);
    });
  };
  const letGo = () => {
    clearTimeout(retry);
    source?.close();
    source = null;
  };
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      letGo();
      onState(false);
    } else if (!source) {
      clearTimeout(retry);
      connect();
    }
  });
  connect();
  return { close: () => { closed = true; clearTimeout(fallback); letGo(); } };
}

// The usual indicator beside a page's title.
export function liveIndicator(node, onText = 'обновляется сам') {
  return (on) => {
    node.classList.toggle('on', on);
    node.textContent = on ? onText : 'нет связи со службой, переподключение…';
  };
}
