// One publication: each office's outcome as it arrives (applied, partial, failed,
// refused with the reason, waiting), the counts on top.
import { get } from './api.js';
import { byId, el, fill, pageLink, queryValue, say } from './dom.js';
import { listen, liveIndicator } from './events.js';
import { fullTime, officesCount, resultTone, resultWord } from './format.js';
import { countsOf, resultOrder } from './publication-view.js';
import { startPage } from './session.js';

const id = queryValue('id');
let outcomes = new Map(); // office -> outcome
let names = new Map();    // office -> its name
const changedAt = new Map();

function drawCounts() {
  const counts = countsOf([...outcomes.values()]);
  fill(byId('counts'),
    el('div', { class: 'count', id: 'count-total' }, el('b', {}, String(outcomes.size)), 'офисов всего'),
    resultOrder.map((r) => el('div', { class: `count count-${r}`, id: `count-${r}` },
      el('b', {}, String(counts[r])), el('span', { class: `badge ${resultTone(r)}` }, resultWord(r)))));
}

function drawOutcomes() {
  const list = [...outcomes.values()].sort((a, b) => a.office.localeCompare(b.office, 'ru', { numeric: true }));
  fill(byId('outcomes').tBodies[0], list.map((o) => {
    const name = names.get(o.office);
    const row = el('tr', { 'data-office': o.office, 'data-result': o.result },
      el('td', {}, el('a', { href: pageLink('/office.html', { office: o.office }) }, name ? `${name} (${o.office})` : o.office)),
      el('td', {}, el('span', { class: `badge ${resultTone(o.result)}` }, resultWord(o.result))),
      el('td', {}, o.reason || ''),
      el('td', {}, o.time ? fullTime(o.time) : '—'));
    if (performance.now() - (changedAt.get(o.office) || -1e9) < 2500) row.classList.add('changed');
    return row;
  }));
  drawCounts();
}

async function load() {
  try {
    const [p, offices] = await Promise.all([get(`/api/publications/${encodeURIComponent(id)}`), get('/api/offices')]);
    names = new Map(offices.map((o) => [o.office, o.name]));
    outcomes = new Map(p.offices.map((o) => [o.office, o]));
    byId('title').textContent = `Публикация № ${p.publication}`;
    document.title = `Публикация № ${p.publication} — PELUNAR`;
    const parts = [`${fullTime(p.time)}, ${p.user}`, officesCount(p.offices.length)];
    parts.push(p.effective ? `вступают в силу ${fullTime(p.effective)}` : 'вступают в силу сразу');
    parts.push(`действуют до ${fullTime(p.expires)}`);
    if (p.key) parts.push(`подписаны ключом ${p.key}`);
    byId('about').textContent = parts.join('; ');
    fill(byId('rates').tBodies[0], p.rates.map(([name, buy, sell]) =>
      el('tr', {}, el('td', {}, name), el('td', { class: 'num' }, buy), el('td', { class: 'num' }, sell))));
    drawOutcomes();
    say(byId('message'), '');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

// A publication to a thousand offices brings a thousand outcomes in a second or two:
// the table is drawn once a frame, not once an outcome.
let drawing = false;
function drawSoon() {
  if (drawing) return;
  drawing = true;
  requestAnimationFrame(() => {
    drawing = false;
    drawOutcomes();
  });
}

function outcomeArrived(o) {
  if (String(o.publication) !== String(id) || !outcomes.has(o.office)) return;
  outcomes.set(o.office, { office: o.office, result: o.result, reason: o.reason, time: o.time });
  changedAt.set(o.office, performance.now());
  drawSoon();
}

const session = await startPage('publications');
if (session) {
  if (!id) {
    say(byId('message'), 'Не указана публикация: откройте её из списка публикаций.', 'bad');
  } else {
    listen({ outcome: outcomeArrived }, { load, onState: liveIndicator(byId('live'), 'итоги приходят сами') });
  }
}
