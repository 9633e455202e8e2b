// Публикации: the newest first, each with what became of it so far; a new one and
// each outcome show up as they happen.
import { get } from './api.js';
import { byId, el, fill, pageLink, say } from './dom.js';
import { listen, liveIndicator } from './events.js';
import { fullTime } from './format.js';
import { countBadges, ratesText } from './publication-view.js';
import { startPage } from './session.js';

let limit = 50;

async function load() {
  try {
    const list = await get(`/api/publications?limit=${limit}`);
    const body = byId('publications').tBodies[0];
    if (list.length === 0) {
      fill(body, el('tr', {}, el('td', { colspan: 7, class: 'empty' }, 'Публикаций ещё не было.')));
    } else {
      fill(body, list.map((p) => el('tr', {},
        el('td', { class: 'num' }, el('a', { href: pageLink('/publication.html', { id: p.publication }) }, `№ ${p.publication}`)),
        el('td', {}, fullTime(p.time)),
        el('td', {}, p.user),
        el('td', { class: 'rates-text' }, ratesText(p.rates)),
        el('td', {}, p.effective ? fullTime(p.effective) : 'сразу'),
        el('td', {}, fullTime(p.expires), p.renewed ? el('span', { class: 'sub hint' }, ` продлены ${fullTime(p.renewed)}`) : null),
        el('td', {}, countBadges(p.counts)))));
    }
    byId('more').hidden = list.length < limit || limit >= 1000;
    say(byId('message'), '');
  } catch (e) {
    say(byId('message'), e.message, 'bad');
  }
}

let timer = null;
const loadSoon = () => { clearTimeout(timer); timer = setTimeout(load, 500); };

const session = await startPage('publications');
if (session) {
  byId('more').addEventListener('click', () => { limit = Math.min(limit * 4, 1000); load(); });
  listen({ publication: loadSoon, outcome: loadSoon }, { load, onState: liveIndicator(byId('live')) });
}
