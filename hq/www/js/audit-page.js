// Журнал действий: who did what and when. An admin sees everyone's; anyone else their
// own (the service decides which).
import { get } from './api.js';
import { byId, el, fill, say } from './dom.js';
import { fullTime } from './format.js';
import { isAdmin, startPage } from './session.js';

const actionWords = {
  login: 'вход',
  'login-failed': 'неудачный вход',
  'login-locked': 'вход при блокировке',
  logout: 'выход',
  publish: 'публикация курсов',
  'office-add': 'офис добавлен в реестр',
  'office-change': 'офис изменён',
  'office-remove': 'офис удалён из реестра',
  'user-add': 'пользователь добавлен',
  'user-role': 'роль изменена',
  'user-password': 'пароль изменён',
  'user-remove': 'пользователь удалён',
  key: 'ключ подписи',
};

async function load() {
  try {
    const entries = await get(`/api/audit?limit=${encodeURIComponent(byId('limit').value)}`);
    const body = byId('audit').tBodies[0];
    if (entries.length === 0) {
      fill(body, el('tr', {}, el('td', { colspan: 5, class: 'empty' }, 'Записей нет.')));
      return;
    }
    fill(body, entries.map((e) => el('tr', { 'data-action': e.action },
      el('td', {}, fullTime(e.time)),
      el('td', {}, e.user ?? 'служба'),
      el('td', {}, e.address ?? '—'),
      el('td', {}, actionWords[e.action] || e.action),
      el('td', {}, e.detail || ''))));
    say(byId('message'), '');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

const session = await startPage('audit');
if (session) {
  byId('scope').textContent = isAdmin(session) ? 'Действия всех пользователей.' : 'Ваши действия. Действия всех видит администратор.';
  byId('limit').addEventListener('change', load);
  byId('audit-form').addEventListener('submit', (e) => e.preventDefault());
  await load();
}
