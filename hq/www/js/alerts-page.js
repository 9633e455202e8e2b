// Тревоги: the open ones. An admin sees every office's; anyone else those at the
// offices whose current rates they published.
import { get } from './api.js';
import { byId, el, fill, pageLink, say } from './dom.js';
import { listen, liveIndicator } from './events.js';
import { alertWord, fullTime } from './format.js';
import { isAdmin, startPage } from './session.js';

let mine = true;

async function load() {
  try {
    const [alerts, offices] = await Promise.all([get(mine ? '/api/alerts?mine=1' : '/api/alerts'), get('/api/offices')]);
    const names = new Map(offices.map((o) => [o.office, o.name]));
    alerts.sort((a, b) => new Date(a.started) - new Date(b.started));
    const body = byId('alerts').tBodies[0];
    if (alerts.length === 0) {
      fill(body, el('tr', {}, el('td', { colspan: 4, class: 'empty' }, 'Открытых тревог нет.')));
    } else {
      fill(body, alerts.map((a) => el('tr', { 'data-office': a.office, 'data-kind': a.kind },
        el('td', {}, el('a', { href: pageLink('/office.html', { office: a.office }) },
          names.get(a.office) ? `${names.get(a.office)} (${a.office})` : a.office)),
        el('td', {}, el('span', { class: 'badge bad' }, alertWord(a.kind))),
        el('td', {}, a.detail || ''),
        el('td', {}, fullTime(a.started)))));
    }
    say(byId('message'), '');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

let timer = null;
const loadSoon = () => { clearTimeout(timer); timer = setTimeout(load, 300); };

const session = await startPage('alerts');
if (session) {
  mine = !isAdmin(session);
  byId('scope').textContent = mine
    ? 'Тревоги офисов, где действуют опубликованные вами курсы. Все тревоги видит администратор.'
    : 'Все открытые тревоги всех офисов.';
  listen({ alert: loadSoon, publication: loadSoon }, { load, onState: liveIndicator(byId('live')) });
}
