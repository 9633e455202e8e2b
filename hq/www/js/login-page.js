// Вход: a wrong name or password says so without telling which of the two it was; a
// name locked after too many tries says until when.
import { ApiError, get, post } from './api.js';
import { byId, say } from './dom.js';
import { fullTime } from './format.js';

// Back where the user was before the session ended: a path of this site only, never
// another site's address handed in the query.
function nextPage() {
  const next = new URLSearchParams(location.search).get('next');
  if (!next || !next.startsWith('/')) return '/';
  // Read as the browser would read it ("/\t/x.example" is "//x.example" to it), and
  // kept only when it stays on this site.
  let url;
  try {
    url = new URL(next, location.origin);
  } catch {
    return '/';
  }
  return url.origin === location.origin ? url.pathname + url.search + url.hash : '/';
}

async function alreadyIn() {
  try {
    await get('/api/session', { quiet401: true });
    location.replace(nextPage());
  } catch {
    byId('user').focus();
  }
}

byId('login').addEventListener('submit', async (event) => {
  event.preventDefault();
  const message = byId('login-message');
  const user = byId('user').value.trim();
  const password = byId('password').value;
  if (!user || !password) {
    say(message, 'Введите имя пользователя и пароль', 'bad');
    (user ? byId('password') : byId('user')).focus();
    return;
  }
  const button = byId('login-button');
  button.disabled = true;
  say(message, 'Вход…');
  try {
    await post('/api/login', { user, password }, { quiet401: true });
    location.assign(nextPage());
  } catch (e) {
    let text = e.message;
    if (e instanceof ApiError && e.status === 429 && e.body && e.body.locked_until) {
      text = `Вход под этим именем закрыт до ${fullTime(e.body.locked_until)}: слишком много неудачных попыток`;
    }
    say(message, text, 'bad');
    byId('password').value = '';
    byId('password').focus();
    button.disabled = false;
  }
});

alreadyIn();
