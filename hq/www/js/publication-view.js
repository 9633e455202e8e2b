// What the publications' pages share: the counts of a publication's outcomes.
import { el } from './dom.js';
import { resultTone, resultWord } from './format.js';

export const resultOrder = ['applied', 'partial', 'failed', 'refused', 'waiting'];

export function countBadges(counts) {
  return resultOrder.filter((r) => (counts?.[r] || 0) > 0)
    .map((r) => el('span', { class: `badge ${resultTone(r)}` }, `${resultWord(r)}: ${counts[r]}`));
}

export function countsOf(outcomes) {
  const counts = Object.fromEntries(resultOrder.map((r) => [r, 0]));
  for (const o of outcomes) counts[o.result] = (counts[o.result] || 0) + 1;
  return counts;
}

export function ratesText(rates) {
  return (rates || []).map(([name, buy, sell]) => `${name} ${buy}/${sell}`).join(', ');
}
