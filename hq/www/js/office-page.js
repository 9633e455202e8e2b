// Офис: one office, what each of its boards shows now, and its history: status
// changes, refusals with their reasons, alerts.
import { get, withQuery } from './api.js';
import { byId, el, fill, queryValue, say } from './dom.js';
import { listen, liveIndicator } from './events.js';
import { boardFaces } from './faces.js';
import { alertWord, fullTime, isoWithOffset, resultTone, resultWord } from './format.js';
import { startPage } from './session.js';

const officeId = queryValue('office');

function fact(term, ...value) {
  return [el('dt', {}, term), el('dd', {}, value)];
}

function linkText(row) {
  if (row.online === true) return el('span', { class: 'badge good' }, `в сети с ${fullTime(row.online_since)}`);
  if (row.online === false) return el('span', { class: 'badge bad' }, `нет связи с ${fullTime(row.online_since)}`);
  return el('span', { class: 'badge wait' }, 'ни разу не выходил на связь');
}

function documentText(row) {
  if (!row.issued) return 'ни одного документа';
  const signature = row.key ? `ключ ${row.key}, ${row.verified ? 'подпись проверена офисом' : 'подпись не проверена'}` : 'без подписи';
  return `выпущен ${fullTime(row.issued)}, ${signature}`;
}

function showOffice(row) {
  const title = row.name ? `${row.name} (${row.office})` : row.office;
  byId('title').textContent = title;
  document.title = `${title} — PELUNAR`;
  fill(byId('facts'),
    fact('Код', row.office),
    fact('Название', row.name || '—'),
    fact('Группы', (row.groups || []).join(', ') || '—'),
    row.registered === false ? fact('Реестр', el('span', { class: 'badge warn' }, 'не зарегистрирован: офис виден на брокере')) : null,
    fact('Связь', linkText(row)),
    fact('Последний раз на связи', row.last_seen ? fullTime(row.last_seen) : '—'),
    fact('Документ на табло', documentText(row)),
    fact('Итог', el('span', { class: `badge ${resultTone(row.result)}` }, resultWord(row.result)),
      row.applied ? ` ${fullTime(row.applied)}` : '', row.behind ? el('span', { class: 'badge warn' }, 'отстаёт от головного офиса') : null),
    fact('Действуют до', row.expires ? fullTime(row.expires) : '—'),
    fact('Запланировано', row.effective_pending ? `вступят в силу ${fullTime(row.effective_pending)}` : '—'),
    fact('Последний отказ', row.refused ? `${fullTime(row.refused.time)}: ${row.refused.reason || 'без причины'}` : '—'),
    fact('Тревоги', (row.alerts || []).length ? row.alerts.map((a) => el('span', { class: 'badge bad' }, alertWord(a))) : 'нет'));
  fill(byId('faces'), boardFaces(row.faces));
}

function statusDetails(status) {
  if (!status) return '';
  const parts = [];
  if (status.issued) parts.push(`документ от ${fullTime(status.issued)}`);
  const boards = (status.boards || []).map((b) => `${b.label || b.board}: ${b.result}`);
  if (boards.length) parts.push(`табло ${boards.join(', ')}`);
  if (status.refused && status.refused.reason) parts.push(`отказ: ${status.refused.reason}`);
  else if ((status.problems || []).length) parts.push(status.problems.join('; '));
  if (status.pending && status.pending.effective) parts.push(`ждёт до ${fullTime(status.pending.effective)}`);
  return parts.join('; ');
}

function changeEntry(change) {
  if (change.kind === 'online') return { time: change.time, what: el('span', { class: 'badge good' }, 'вышел на связь'), details: '' };
  if (change.kind === 'offline') return { time: change.time, what: el('span', { class: 'badge bad' }, 'пропал со связи'), details: '' };
  const result = change.status ? change.status.result : null;
  return {
    time: change.time,
    what: el('span', { class: `badge ${resultTone(result)}` }, `статус: ${resultWord(result)}`),
    details: statusDetails(change.status),
  };
}

function alertEntry(alert) {
  const ended = alert.ended ? `закончилась ${fullTime(alert.ended)}` : 'не закончилась';
  return {
    time: alert.started,
    what: el('span', { class: 'badge warn' }, `тревога: ${alertWord(alert.kind)}`),
    details: [alert.detail, ended].filter(Boolean).join('; '),
  };
}

async function loadHistory() {
  const days = byId('period').value;
  const since = days ? isoWithOffset(new Date(Date.now() - Number(days) * 86400000)) : null;
  const path = `/api/offices/${encodeURIComponent(officeId)}/history`;
  const [changes, alerts] = await Promise.all([
    get(withQuery(path, { since })),
    get(withQuery('/api/alerts', { office: officeId, since })),
  ]);
  const entries = [...changes.map(changeEntry), ...alerts.map(alertEntry)]
    .sort((a, b) => new Date(b.time) - new Date(a.time));
  const body = byId('history').tBodies[0];
  if (entries.length === 0) {
    fill(body, el('tr', {}, el('td', { colspan: 3, class: 'empty' }, 'За это время ничего не случилось.')));
    return;
  }
  fill(body, entries.map((e) => el('tr', {},
    el('td', { title: e.time }, fullTime(e.time)), el('td', {}, e.what), el('td', {}, e.details))));
}

async function load() {
  try {
    const row = await get(`/api/offices/${encodeURIComponent(officeId)}`);
    showOffice(row);
    await loadHistory();
    say(byId('message'), '');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

let timer = null;
const loadSoon = () => { clearTimeout(timer); timer = setTimeout(load, 200); };

const session = await startPage('offices');
if (session) {
  if (!officeId) {
    say(byId('message'), 'Не указан офис: откройте его из списка офисов.', 'bad');
  } else {
    byId('period').addEventListener('change', () => loadHistory().catch((e) => say(byId('message'), e.message, 'bad')));
    listen({
      office: (row) => { if (row.office === officeId) loadSoon(); },
      alert: (a) => { if (a.office === officeId) loadSoon(); },
    }, { load, onState: liveIndicator(byId('live')) });
  }
}
