// Пользователи, for an admin: who may log in and with which role; add, change the role
// or the password, remove. The service refuses the last admin's removal or demotion.
import { del, get, patch, post } from './api.js';
import { byId, el, fill, say } from './dom.js';
import { ask, form } from './dialogs.js';
import { fullTime, roleWords } from './format.js';
import { startPage } from './session.js';

let me = null;

function roleSelect(user) {
  const select = el('select', { 'aria-label': `Роль пользователя ${user.user}`, class: 'role-select' },
    Object.entries(roleWords).map(([value, text]) => el('option', { value }, text)));
  select.value = user.role;
  select.addEventListener('change', async () => {
    try {
      await patch(`/api/users/${encodeURIComponent(user.user)}`, { role: select.value });
      say(byId('message'), `Роль пользователя ${user.user}: ${roleWords[select.value]}`, 'good');
    } catch (e) {
      select.value = user.role;
      say(byId('message'), e.message, 'bad');
      return;
    }
    load();
  });
  return select;
}

const samePasswords = (v) => (v.password !== v.again ? 'Пароли не совпадают' : '');

async function changePassword(user) {
  const values = await form(`Новый пароль для ${user.user}`, [
    { name: 'password', label: 'Новый пароль', type: 'password', autocomplete: 'new-password' },
    { name: 'again', label: 'Новый пароль ещё раз', type: 'password', autocomplete: 'new-password' },
  ], { check: samePasswords });
  if (!values) return;
  try {
    await patch(`/api/users/${encodeURIComponent(user.user)}`, { password: values.password });
    say(byId('message'), `Пароль пользователя ${user.user} изменён`, 'good');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

async function remove(user) {
  if (!await ask(`Удалить пользователя ${user.user}? Он больше не сможет войти.`, 'Удалить')) return;
  try {
    await del(`/api/users/${encodeURIComponent(user.user)}`);
    say(byId('message'), `Пользователь ${user.user} удалён`, 'good');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
  load();
}

async function load() {
  try {
    const users = await get('/api/users');
    fill(byId('users').tBodies[0], users.map((u) => el('tr', { 'data-user': u.user },
      el('td', {}, u.user, u.user === me.user ? el('span', { class: 'hint' }, ' (это вы)') : null),
      el('td', {}, roleSelect(u)),
      el('td', {}, fullTime(u.created)),
      el('td', { class: 'row-actions' },
        el('button', { type: 'button', 'aria-label': `Сменить пароль пользователя ${u.user}`, on: { click: () => changePassword(u) } }, 'Сменить пароль'),
        el('button', { type: 'button', class: 'danger', 'aria-label': `Удалить пользователя ${u.user}`, on: { click: () => remove(u) } }, 'Удалить')))));
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

async function add(event) {
  event.preventDefault();
  const user = byId('new-user').value.trim();
  const password = byId('new-password').value;
  if (password !== byId('new-password-again').value) {
    say(byId('message'), 'Пароли не совпадают', 'bad');
    byId('new-password-again').focus();
    return;
  }
  try {
    await post('/api/users', { user, role: byId('new-role').value, password });
    say(byId('message'), `Пользователь ${user} добавлен`, 'good');
    byId('add-user').reset();
    load();
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

me = await startPage('users', { admin: true });
if (me) {
  byId('add-user').addEventListener('submit', add);
  await load();
}
