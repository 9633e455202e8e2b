// The session every page but the login starts with, and the bar at the top: the pages,
// who is logged in and the way out.
import { ApiError, get, post, setCsrf } from './api.js';
import { byId, el, fill } from './dom.js';
import { roleWord } from './format.js';

const pages = [
  { key: 'offices', href: '/', text: 'Офисы' },
  { key: 'rates', href: '/rates.html', text: 'Курсы' },
  { key: 'publications', href: '/publications.html', text: 'Публикации' },
  { key: 'history', href: '/history.html', text: 'История курсов' },
  { key: 'alerts', href: '/alerts.html', text: 'Тревоги' },
  { key: 'audit', href: '/audit.html', text: 'Журнал действий' },
  { key: 'users', href: '/users.html', text: 'Пользователи', admin: true },
  { key: 'registry', href: '/registry.html', text: 'Офисы (реестр)', admin: true },
];

export const canPublish = (session) => session.role === 'publisher' || session.role === 'admin';
export const isAdmin = (session) => session.role === 'admin';

async function logout(button) {
  button.disabled = true;
  try {
    await post('/api/logout', {}, { quiet401: true });
  } catch (e) {
    if (!(e instanceof ApiError) || e.status !== 401) {
      button.disabled = false;
      alert(e.message);
      return;
    }
  }
  location.assign('/login.html');
}

function header(session, current) {
  const nav = el('nav', { 'aria-label': 'Разделы' },
    el('ul', {},
      pages.filter((p) => !p.admin || isAdmin(session)).map((p) =>
        el('li', {}, el('a', { href: p.href, 'aria-current': p.key === current ? 'page' : null }, p.text)))));
  const logoutButton = el('button', { type: 'button', class: 'logout', id: 'logout' }, 'Выйти');
  logoutButton.addEventListener('click', () => logout(logoutButton));
  return [
    el('a', { class: 'brand', href: '/' }, 'PELUNAR', el('span', {}, 'головной офис')),
    nav,
    el('div', { class: 'who' },
      el('span', { class: 'user', id: 'user-name' }, session.user),
      el('span', { class: 'role' }, roleWord(session.role)),
      logoutButton),
  ];
}

// Loads the session (or goes to the login page), draws the bar with `current` marked,
// and gives the session; with `admin`, a page for admins only says so to anyone else
// and gives none.
export async function startPage(current, { admin = false } = {}) {
  let session;
  try {
    session = await get('/api/session');
  } catch (e) {
    if (e instanceof ApiError && e.status === 401) return null; // on its way to the login page
    fill(byId('main'), el('p', { class: 'notice notice-bad', role: 'alert' }, e.message));
    return null;
  }
  setCsrf(session.csrf);
  fill(byId('top'), header(session, current));
  if (admin && !isAdmin(session)) {
    fill(byId('main'), el('h1', {}, document.title.split(' — ')[0]),
      el('p', { class: 'notice notice-bad', role: 'alert' }, 'Эта страница только для администратора.'));
    return null;
  }
  return session;
}

