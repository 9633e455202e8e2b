// Офисы: every office in one list, problems first, kept up to date as the offices
// report (/api/events), with a row that changed lit up for a moment. Only the rows in
// sight are drawn, so a chain of a thousand offices scrolls as one of thirty.
import { get } from './api.js';
import { byId, el, fill, pageLink, say } from './dom.js';
import { listen, liveIndicator } from './events.js';
import { alertWord, fullTime, officesCount, parseTime, resultTone, resultWord, when } from './format.js';
import { boardCounts, compareOffices, filterOffices, groupsOf, isProblem } from './offices-model.js';
import { startPage } from './session.js';
import { VirtualRows } from './virtual-rows.js';

const HIGHLIGHT_MS = 2500;
const offices = new Map(); // office ID -> {row, problem, changed}
let list = null;
let firstDrawn = false;
let applying = false;
const pendingMeasures = []; // when each change waiting to be drawn arrived

const entryOf = (row, changed = 0) => ({ row, problem: isProblem(row), changed });

function cell(name, ...content) {
  return el('span', { class: `cell c-${name}`, role: 'cell' }, content);
}

function linkCell(row) {
  if (row.online === true) return [el('span', {}, el('span', { class: 'badge good' }, 'в сети')), el('span', { class: 'sub' }, row.online_since ? `с ${when(row.online_since)}` : '')];
  if (row.online === false) return [el('span', {}, el('span', { class: 'badge bad' }, 'нет связи')), el('span', { class: 'sub' }, row.online_since ? `с ${when(row.online_since)}` : '')];
  return [el('span', {}, el('span', { class: 'badge wait' }, 'нет данных'))];
}

function documentCell(row) {
  if (!row.issued) return [el('span', {}, 'нет')];
  let signature = 'без подписи';
  if (row.key) signature = `ключ ${row.key.slice(0, 8)}: ${row.verified ? 'проверен' : 'НЕ проверен'}`;
  return [el('span', { title: `выпущен ${fullTime(row.issued)}` }, `от ${when(row.issued)}`),
    el('span', { class: 'sub', title: row.key ? `подписан ключом ${row.key}, ${row.verified ? 'подпись проверена офисом' : 'подпись офис не проверил'}` : null }, signature)];
}

function resultCell(row) {
  const parts = [el('span', {}, row.result ? el('span', { class: `badge ${resultTone(row.result)}` }, resultWord(row.result)) : '—')];
  if (row.behind) parts.push(el('span', { class: 'sub' }, 'отстаёт'));
  else if (row.refused && row.refused.reason) parts.push(el('span', { class: 'sub', title: row.refused.reason }, `отказ: ${row.refused.reason}`));
  return parts;
}

function boardsCell(row) {
  const counts = boardCounts(row);
  if (counts.total === 0) return [el('span', {}, '—')];
  return [el('span', {}, `${counts.written} из ${counts.total}`),
    counts.failed ? el('span', { class: 'sub' }, el('span', { class: 'badge bad' }, `сбой: ${counts.failed}`)) : null];
}

function expiresCell(row) {
  if (!row.expires) return [el('span', {}, '—')];
  const t = parseTime(row.expires);
  const past = t && t.getTime() < Date.now();
  return [el('span', { title: fullTime(row.expires) }, when(row.expires)), past ? el('span', { class: 'sub' }, el('span', { class: 'badge bad' }, 'истекли')) : null];
}

function drawRow(entry) {
  const { row } = entry;
  const title = row.name || row.office;
  const node = el('div', { class: `orow${entry.problem ? ' problem' : ''}`, role: 'row', 'data-office': row.office,
    'data-issued': row.issued || '' },
    cell('office',
      el('a', { href: pageLink('/office.html', { office: row.office }), class: 'office-link' }, title),
      el('span', { class: 'sub' }, row.name ? row.office : '', row.registered === false ? el('span', { class: 'badge warn' }, 'не в реестре') : null)),
    cell('groups', el('span', { title: (row.groups || []).join(', ') }, (row.groups || []).join(', ') || '—')),
    cell('link', linkCell(row)),
    cell('document', documentCell(row)),
    cell('result', resultCell(row)),
    cell('boards', boardsCell(row)),
    cell('expires', expiresCell(row)),
    cell('pending', el('span', { title: row.effective_pending ? `вступят в силу ${fullTime(row.effective_pending)}` : null }, row.effective_pending ? `в ${when(row.effective_pending)}` : '—')),
    cell('alerts', el('span', { class: 'badges' }, (row.alerts || []).map((a) => el('span', { class: 'badge bad' }, alertWord(a))))));
  if (entry.changed && performance.now() - entry.changed < HIGHLIGHT_MS) node.classList.add('changed');
  return node;
}

function filters() {
  return {
    group: byId('group').value,
    onlyProblems: byId('only-problems').checked,
    search: byId('search').value,
  };
}

function fillGroups() {
  const select = byId('group');
  const chosen = select.value;
  const groups = groupsOf([...offices.values()].map((e) => e.row));
  const have = [...select.options].slice(1).map((o) => o.value);
  if (have.length === groups.length && have.every((g, i) => g === groups[i])) return;
  fill(select, el('option', { value: '' }, 'все группы'), groups.map((g) => el('option', { value: g }, g)));
  select.value = groups.includes(chosen) ? chosen : '';
}

function apply() {
  const all = [...offices.values()].sort(compareOffices);
  const shown = filterOffices(all, filters());
  list.setItems(shown);
  const online = all.filter((e) => e.row.online === true).length;
  const problems = all.filter((e) => e.problem).length;
  byId('summary').textContent = `${officesCount(all.length)}: в сети ${online}, с проблемами ${problems}` +
    (shown.length === all.length ? '' : `; показано ${shown.length}`);
  if (!firstDrawn && all.length > 0) {
    firstDrawn = true;
    requestAnimationFrame(() => performance.measure('offices-first-render', { start: 0, end: performance.now() }));
  }
}

// Many changes at once (a publication reaching every office) are drawn once a frame.
function applySoon(measureFrom = null) {
  if (measureFrom !== null) pendingMeasures.push(measureFrom);
  if (applying) return;
  applying = true;
  requestAnimationFrame(() => {
    applying = false;
    apply();
    const measures = pendingMeasures.splice(0);
    // The next frame is the one that shows it.
    requestAnimationFrame(() => {
      for (const start of measures) performance.measure('office-update', { start, end: performance.now() });
    });
  });
}
async function loadAll() {
  try {
    const rows = await get('/api/offices');
    offices.clear();
    for (const row of rows) offices.set(row.office, entryOf(row));
    say(byId('message'), rows.length === 0 ? 'Ни одного офиса: зарегистрируйте офисы на странице «Офисы (реестр)» или дождитесь, пока они выйдут на связь.' : '');
    fillGroups();
    apply();
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

let reloadTimer = null;
function reloadSoon() {
  clearTimeout(reloadTimer);
  reloadTimer = setTimeout(loadAll, 500);
}

function officeChanged(row) {
  const start = performance.now();
  if (!row || typeof row.office !== 'string') return;
  const isNew = !offices.has(row.office);
  offices.set(row.office, entryOf(row, start));
  if (isNew) fillGroups();
  applySoon(start);
}

function alertChanged(alert) {
  const entry = offices.get(alert.office);
  if (!entry) return;
  const kinds = new Set(entry.row.alerts || []);
  if (alert.ended) kinds.delete(alert.kind); else kinds.add(alert.kind);
  const row = { ...entry.row, alerts: [...kinds] };
  offices.set(alert.office, entryOf(row, performance.now()));
  applySoon();
}

const session = await startPage('offices');
if (session) {
  list = new VirtualRows(byId('rows'), { draw: drawRow, keyOf: (e) => e.row.office });
  for (const id of ['group', 'only-problems']) byId(id).addEventListener('change', apply);
  byId('search').addEventListener('input', apply);
  byId('filters').addEventListener('submit', (e) => e.preventDefault());
  listen({ office: officeChanged, alert: alertChanged, publication: reloadSoon },
    { load: loadAll, onState: liveIndicator(byId('live')) });
}
