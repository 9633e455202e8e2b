// The offices page's decisions, apart from drawing: what counts as a problem, the
// order (problems first) and the filters.
import { resultWord } from './format.js';

export function boardCounts(row) {
  const boards = Array.isArray(row.boards) ? row.boards : [];
  return {
    written: boards.filter((b) => b.written).length,
    failed: boards.filter((b) => b.failed).length,
    total: boards.length,
  };
}

// Why an office needs someone's attention; none: all is well.
export function problemsOf(row) {
  const problems = [];
  if (row.registered === false) problems.push('не в реестре');
  if (row.online === false) problems.push('нет связи');
  if (row.online === null || row.online === undefined) problems.push('ни разу не выходил на связь');
  if (row.behind) problems.push('отстаёт от головного офиса');
  if (row.result && row.result !== 'applied') problems.push(`курсы ${resultWord(row.result)}`);
  if (boardCounts(row).failed > 0) problems.push('сбой табло');
  if (Array.isArray(row.alerts) && row.alerts.length > 0) problems.push('тревоги');
  return problems;
}

export const isProblem = (row) => problemsOf(row).length > 0;

const collator = new Intl.Collator('ru', { numeric: true, sensitivity: 'base' });
const titleOf = (row) => row.name || row.office;

// Problems first; then by name (or ID where there is none), then by ID.
export function compareOffices(a, b) {
  const pa = a.problem ? 0 : 1;
  const pb = b.problem ? 0 : 1;
  if (pa !== pb) return pa - pb;
  return collator.compare(titleOf(a.row), titleOf(b.row)) || collator.compare(a.row.office, b.row.office);
}

export function groupsOf(rows) {
  const groups = new Set();
  for (const row of rows) for (const g of row.groups || []) groups.add(g);
  return [...groups].sort(collator.compare);
}

// `entries`: [{row, problem}]; the filters: a group, problems only, a text in the name
// or the ID.
export function filterOffices(entries, { group = '', onlyProblems = false, search = '' } = {}) {
  const needle = search.trim().toLocaleLowerCase('ru');
  return entries.filter(({ row, problem }) =>
    (!group || (row.groups || []).includes(group)) &&
    (!onlyProblems || problem) &&
    (!needle || row.office.toLocaleLowerCase('ru').includes(needle) ||
      (row.name || '').toLocaleLowerCase('ru').includes(needle)));
}
