// Курсы: the rates to publish, filled from the latest publication and edited in place;
// each cell checked as it is typed by the service itself (POST /api/publish/check), so
// the page finds what a publication would be refused for, in the same words, and what
// a chosen office's board could not show. Offices and groups, a time to take effect, one
// office's boards as they would look; "Опубликовать" for those who may, once the
// service has found nothing against it, after one more question naming how many
// offices it reaches.
import { ApiError, get, post } from './api.js';
import { byId, el, fill, pageLink, say } from './dom.js';
import { boardFaces } from './faces.js';
import { fromLocalInput, fullTime, isoWithOffset, officesCount } from './format.js';
import { canPublish, startPage } from './session.js';

const CHECK_DELAY_MS = 250;
const columns = ['name', 'buy', 'sell'];
const columnWords = ['название', 'покупка', 'продажа'];

let session = null;
let rows = [];
let offices = new Map(); // ID -> office row (registered ones)
let check = null;        // the service's last answer, for what the page holds now
let checking = 0;        // the number of the check under way; answers to older ones are dropped
let answered = 0;        // the number of the check last answered
let checkTimer = null;
let checkFailed = '';

const ratesBody = () => rows.map((r) => [r.name, r.buy, r.sell]);
const chosen = (listId) => [...byId(listId).querySelectorAll('input[type=checkbox]:checked')].map((c) => c.value);

function effectiveValue() {
  const at = fromLocalInput(byId('effective').value);
  return at ? isoWithOffset(at) : null;
}

function validHoursValue() {
  const text = byId('valid-hours').value.trim();
  if (text === '') return null;
  return /^\d+$/.test(text) ? Number(text) : text; // the service says what is wrong with it
}

function requestBody() {
  return {
    rates: ratesBody(),
    offices: chosen('offices'),
    groups: chosen('groups'),
    effective: effectiveValue(),
    valid_hours: validHoursValue(),
  };
}

// The table: one row a currency, each cell an input with its label and, beside it,
// what stands against its text.
function drawTable() {
  const body = byId('rates').tBodies[0];
  fill(body, rows.map((row, i) => el('tr', {},
    columns.map((key, c) => {
      const id = `cell-${i}-${c}`;
      const input = el('input', {
        id,
        value: row[key],
        class: c === 0 ? 'name-input' : 'rate-input',
        inputmode: c === 0 ? null : 'decimal',
        autocomplete: 'off',
        spellcheck: c === 0 ? null : 'false',
        'aria-label': `Строка ${i + 1}: ${columnWords[c]}`,
        'aria-describedby': `${id}-problem`,
        'data-row': i + 1,
        'data-column': c,
      });
      input.addEventListener('input', () => {
        rows[i][key] = input.value;
        checkSoon();
      });
      return el('td', { class: c === 0 ? 'name-cell' : null }, input, el('span', { class: 'cell-problem', id: `${id}-problem` }));
    }),
    el('td', {}, el('button', {
      type: 'button',
      class: 'remove-row',
      'aria-label': `Убрать строку ${i + 1}${row.name ? ` (${row.name})` : ''}`,
      on: { click: () => { rows.splice(i, 1); drawTable(); checkSoon(); } },
    }, 'Убрать')))));
  if (rows.length === 0) fill(body, el('tr', {}, el('td', { colspan: 4, class: 'empty' }, 'Нет ни одной валюты: добавьте строку.')));
  if (check) showProblems(check);
}

function showProblems(answer) {
  const byCell = new Map();
  const whole = [];
  for (const p of [...answer.problems, ...answer.boards]) {
    if (p.row >= 1 && p.row <= rows.length) {
      const key = `cell-${p.row - 1}-${Math.min(Math.max(p.column, 0), 2)}`;
      byCell.set(key, [...(byCell.get(key) || []), p.text]);
    } else {
      whole.push(p.text);
    }
  }
  for (const input of byId('rates').querySelectorAll('input')) {
    const texts = byCell.get(input.id) || [];
    input.setAttribute('aria-invalid', texts.length ? 'true' : 'false');
    byId(`${input.id}-problem`).textContent = texts.join('; ');
  }
  const table = byId('table-problems');
  table.hidden = whole.length === 0;
  table.textContent = whole.join('; ');
}

function showChoice(answer) {
  const nothingChosen = chosen('offices').length === 0 && chosen('groups').length === 0;
  let text = `Получат ${officesCount(answer.offices.length)}`;
  if (nothingChosen) text = 'Выберите группы или офисы';
  else if (answer.choice) text = answer.choice;
  byId('choice').textContent = text;
  byId('effective-problem').textContent = answer.effective || '';
  byId('effective').setAttribute('aria-invalid', answer.effective ? 'true' : 'false');

  const select = byId('preview-office');
  const wanted = select.value;
  const ids = answer.offices;
  const same = select.options.length === ids.length && ids.every((id, i) => select.options[i].value === id);
  if (!same) {
    fill(select, ids.length === 0
      ? el('option', { value: '' }, 'сначала выберите офисы')
      : ids.map((id) => el('option', { value: id }, offices.get(id)?.name ? `${offices.get(id).name} (${id})` : id)));
    select.value = ids.includes(wanted) ? wanted : (ids[0] || '');
    if (select.value !== (answer.preview?.office || '')) checkSoon(0);
  }
  if (answer.preview) {
    fill(byId('preview'), boardFaces(answer.preview.faces));
  } else {
    fill(byId('preview'), el('p', { class: 'hint' }, ids.length ? 'Выберите офис, чтобы увидеть его табло.' : ''));
  }
}

function problemCount(answer) {
  return answer.problems.length + answer.boards.length + (answer.effective ? 1 : 0);
}

function updatePublish() {
  const button = byId('publish');
  if (!button) return;
  let why = '';
  if (checkFailed) why = checkFailed;
  else if (!check || checkTimer !== null || checking !== answered) why = 'Проверка…';
  else if (check.choice || check.offices.length === 0) why = 'Выберите офисы или группы';
  else if (problemCount(check) > 0) why = `Исправьте замечания: ${problemCount(check)}`;
  button.disabled = why !== '';
  byId('publish-hint').textContent = why;
}

async function runCheck() {
  checkTimer = null;
  const number = ++checking;
  byId('check-state').textContent = 'проверка…';
  updatePublish();
  const body = { ...requestBody(), preview: byId('preview-office').value || null };
  try {
    const answer = await post('/api/publish/check', body);
    if (number !== checking) return;
    answered = number;
    check = answer;
    checkFailed = '';
    showProblems(answer);
    showChoice(answer);
    byId('check-state').textContent = problemCount(answer) === 0 ? 'замечаний нет' : `замечаний: ${problemCount(answer)}`;
  } catch (e) {
    if (number !== checking) return;
    answered = number;
    checkFailed = e.message;
    byId('check-state').textContent = '';
    say(byId('message'), e.message, 'bad');
  }
  updatePublish();
}

function checkSoon(delay = CHECK_DELAY_MS) {
  clearTimeout(checkTimer);
  checkTimer = setTimeout(runCheck, delay);
  updatePublish();
}

function drawChoice() {
  const list = [...offices.values()];
  const groups = [...new Set(list.flatMap((o) => o.groups || []))].sort((a, b) => a.localeCompare(b, 'ru'));
  const box = (name, value, text) => el('label', {}, el('input', { type: 'checkbox', name, value, on: { change: () => checkSoon(0) } }), text);
  fill(byId('groups'), groups.length ? groups.map((g) => box('group', g, g)) : el('p', { class: 'hint' }, 'Групп нет'));
  fill(byId('offices'), list.length
    ? list.map((o) => box('office', o.office, o.name ? `${o.name} (${o.office})` : o.office))
    : el('p', { class: 'hint' }, 'Ни одного офиса в реестре'));
}

function filterOffices() {
  const needle = byId('office-search').value.trim().toLocaleLowerCase('ru');
  for (const label of byId('offices').querySelectorAll('label')) {
    label.hidden = needle !== '' && !label.textContent.toLocaleLowerCase('ru').includes(needle);
  }
}

async function publish() {
  const body = requestBody();
  const count = check.offices.length;
  const effective = body.effective ? ` Они вступят в силу ${fullTime(body.effective)}.` : '';
  byId('confirm-text').textContent = `Опубликовать курсы в ${officesCount(count)}?${effective}`;
  const dialog = byId('confirm');
  dialog.returnValue = '';
  dialog.showModal();
  byId('confirm-no').focus();
  await new Promise((resolve) => dialog.addEventListener('close', resolve, { once: true }));
  if (dialog.returnValue !== 'yes') return;
  const button = byId('publish');
  button.disabled = true;
  byId('publish-hint').textContent = 'Публикация…';
  try {
    const answer = await post('/api/publish', body);
    location.assign(pageLink('/publication.html', { id: answer.publication }));
  } catch (e) {
    if (e instanceof ApiError && e.body && Array.isArray(e.body.problems)) {
      showProblems({ problems: e.body.problems, boards: [] });
    }
    say(byId('message'), e.message, 'bad');
    updatePublish();
  }
}

async function start() {
  session = await startPage('rates');
  if (!session) return;
  if (!canPublish(session)) {
    byId('publish-actions').replaceWith(el('p', { class: 'hint' }, 'Публиковать курсы могут только пользователи с правом публикации.'));
  }
  try {
    const [latest, all] = await Promise.all([get('/api/publications?limit=1'), get('/api/offices')]);
    if (latest.length > 0) {
      const p = latest[0];
      rows = p.rates.map(([name, buy, sell]) => ({ name, buy, sell }));
      byId('source').textContent = `Заполнено из публикации № ${p.publication} от ${fullTime(p.time)} (${p.user})`;
    } else {
      rows = [{ name: '', buy: '', sell: '' }];
      byId('source').textContent = 'Публикаций ещё не было: введите курсы.';
    }
    offices = new Map(all.filter((o) => o.registered !== false).map((o) => [o.office, o]));
  } catch (e) {
    say(byId('message'), e.message, 'bad');
    return;
  }
  drawTable();
  drawChoice();
  byId('add-row').addEventListener('click', () => {
    rows.push({ name: '', buy: '', sell: '' });
    drawTable();
    byId(`cell-${rows.length - 1}-0`).focus();
    checkSoon();
  });
  byId('office-search').addEventListener('input', filterOffices);
  byId('pick-found').addEventListener('click', () => {
    for (const label of byId('offices').querySelectorAll('label:not([hidden]) input')) label.checked = true;
    checkSoon(0);
  });
  byId('pick-none').addEventListener('click', () => {
    for (const box of byId('rates-form').querySelectorAll('input[type=checkbox]')) box.checked = false;
    checkSoon(0);
  });
  for (const id of ['effective', 'valid-hours']) byId(id).addEventListener('input', () => checkSoon());
  byId('preview-office').addEventListener('change', () => checkSoon(0));
  // Enter in a cell must not publish: only the button does, and it asks first.
  byId('rates-form').addEventListener('submit', (event) => event.preventDefault());
  byId('publish')?.addEventListener('click', () => {
    if (!byId('publish').disabled) publish();
  });
  runCheck();
}

start();
