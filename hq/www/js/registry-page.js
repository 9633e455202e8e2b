// Офисы (реестр), for an admin: the chain's offices, their names and groups; add,
// change, remove; an office seen on the broker but not registered is listed to be
// registered or looked into, never passed over.
import { del, get, patch, post } from './api.js';
import { byId, el, fill, pageLink, say } from './dom.js';
import { ask, form, groupsFrom } from './dialogs.js';
import { startPage } from './session.js';

// Drawn at most at once; the search finds the rest.
const SHOWN = 300;
let offices = [];

async function edit(o) {
  const values = await form(`Офис ${o.office}`, [
    { name: 'name', label: 'Название', value: o.name || '' },
    { name: 'groups', label: 'Группы', value: (o.groups || []).join(', '), hint: 'через запятую' },
  ]);
  if (!values) return;
  try {
    await patch(`/api/offices/${encodeURIComponent(o.office)}`, { name: values.name.trim(), groups: groupsFrom(values.groups) });
    say(byId('message'), `Офис ${o.office} изменён`, 'good');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
  load();
}

async function register(o) {
  try {
    await post('/api/offices', { office: o.office, name: o.name || '', groups: o.groups || [] });
    say(byId('message'), `Офис ${o.office} внесён в реестр`, 'good');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
  load();
}

async function remove(o) {
  if (!await ask(`Убрать офис ${o.name ? `${o.name} (${o.office})` : o.office} из реестра? Публикации его больше не достигнут.`, 'Убрать')) return;
  try {
    await del(`/api/offices/${encodeURIComponent(o.office)}`);
    say(byId('message'), `Офис ${o.office} убран из реестра`, 'good');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
  load();
}

function draw() {
  const needle = byId('search').value.trim().toLocaleLowerCase('ru');
  const found = offices.filter((o) => !needle || o.office.toLocaleLowerCase('ru').includes(needle) ||
    (o.name || '').toLocaleLowerCase('ru').includes(needle) ||
    (o.groups || []).some((g) => g.toLocaleLowerCase('ru').includes(needle)));
  const shown = found.slice(0, SHOWN);
  const body = byId('registry').tBodies[0];
  fill(body, shown.length === 0
    ? el('tr', {}, el('td', { colspan: 5, class: 'empty' }, 'Офисов нет.'))
    : shown.map((o) => el('tr', { 'data-office': o.office },
      el('td', {}, el('a', { href: pageLink('/office.html', { office: o.office }) }, o.office)),
      el('td', {}, o.name || '—'),
      el('td', {}, (o.groups || []).join(', ') || '—'),
      el('td', {}, o.registered === false ? el('span', { class: 'badge warn' }, 'нет: виден на брокере') : 'да'),
      el('td', { class: 'row-actions' }, o.registered === false
        ? el('button', { type: 'button', 'aria-label': `Внести офис ${o.office} в реестр`, on: { click: () => register(o) } }, 'Внести')
        : [
          el('button', { type: 'button', 'aria-label': `Изменить офис ${o.office}`, on: { click: () => edit(o) } }, 'Изменить'),
          el('button', { type: 'button', class: 'danger', 'aria-label': `Убрать офис ${o.office} из реестра`, on: { click: () => remove(o) } }, 'Убрать'),
        ]))));
  byId('shown').textContent = found.length > SHOWN
    ? `Показаны ${SHOWN} из ${found.length}: уточните поиск.`
    : `Офисов: ${found.length}`;
}

async function load() {
  try {
    offices = await get('/api/offices');
    offices.sort((a, b) => (a.registered === false) - (b.registered === false) || a.office.localeCompare(b.office, 'ru', { numeric: true }));
    draw();
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

async function add(event) {
  event.preventDefault();
  const office = byId('new-office').value.trim();
  try {
    await post('/api/offices', { office, name: byId('new-name').value.trim(), groups: groupsFrom(byId('new-groups').value) });
    say(byId('message'), `Офис ${office} внесён в реестр`, 'good');
    byId('add-office').reset();
    byId('new-office').focus();
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
  load();
}

const session = await startPage('registry', { admin: true });
if (session) {
  byId('add-office').addEventListener('submit', add);
  byId('search').addEventListener('input', draw);
  await load();
}
