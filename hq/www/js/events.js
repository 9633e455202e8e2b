// What happens at the head office, as it happens: /api/events (Server-Sent Events).
// The browser connects again by itself when the stream breaks; whatever happened in
// between was not heard, so the page is told to read its state afresh.
import { ApiError, get } from './api.js';

// `handlers`: {office(row), publication(p), outcome(o), alert(a)}; `resync()`: read
// the state again (after a break); `onState(connected)`: for the page's indicator.
export function listen(handlers, { resync = () => {}, onState = () => {} } = {}) {
  let source = null;
  let opened = false;
  let retry = null;

  const connect = () => {
    source = new EventSource('/api/events');
    for (const [type, handler] of Object.entries(handlers)) {
      source.addEventListener(type, (event) => {
        let data;
        try {
          data = JSON.parse(event.data);
        } catch {
          return;
        }
        handler(data);
      });
    }
    source.addEventListener('open', () => {
      onState(true);
      if (opened) resync();
      opened = true;
    });
    source.addEventListener('error', () => {
      onState(false);
      if (source.readyState !== EventSource.CLOSED) return; // the browser tries again itself
      // Refused outright: the session may have ended (then the API's call goes to the
      // login page), or the service has as many pages open as it takes.
      source.close();
      clearTimeout(retry);
      retry = setTimeout(async () => {
        try {
          await get('/api/session');
        } catch (e) {
          if (e instanceof ApiError && e.status === 401) return;
        }
        opened = true; // what was missed meanwhile is read afresh on the next open
        connect();
      }, 5000);
    });
  };
  connect();
  return { close: () => { clearTimeout(retry); source?.close(); } };
}
