// Questions in a modal dialog of the page's own (the browser's confirm() cannot be
// styled, labelled or given a safe default): the answer as a promise.
import { el } from './dom.js';

function modal(content, { onClose }) {
  const dialog = el('dialog', { 'aria-modal': 'true' }, content);
  document.body.append(dialog);
  dialog.addEventListener('close', () => {
    onClose(dialog.returnValue);
    dialog.remove();
  });
  dialog.showModal();
  return dialog;
}

// Yes or no; "no" has the focus, so Enter alone never does what cannot be undone.
export function ask(text, yes = 'Да', no = 'Отмена') {
  return new Promise((resolve) => {
    const dialog = modal(el('form', { method: 'dialog' },
      el('p', { class: 'question' }, text),
      el('div', { class: 'actions' },
        el('button', { value: 'yes', class: 'primary dialog-yes' }, yes),
        el('button', { value: 'no', class: 'dialog-no' }, no))), { onClose: (value) => resolve(value === 'yes') });
    dialog.querySelector('.dialog-no').focus();
  });
}

// A form of labelled fields: `fields` [{name, label, type, value, autocomplete}]; the
// values by name, or null when cancelled. `check(values)` gives a problem to show
// (and the dialog stays) or nothing.
export function form(title, fields, { submit = 'Сохранить', check = () => '' } = {}) {
  return new Promise((resolve) => {
    let result = null;
    const problem = el('p', { class: 'notice notice-bad', role: 'alert', hidden: true });
    const inputs = fields.map((f, i) => {
      const id = `dialog-field-${i}`;
      return {
        f,
        input: el('input', { id, name: f.name, type: f.type || 'text', value: f.value ?? '', autocomplete: f.autocomplete || 'off' }),
        id,
      };
    });
    const body = el('form', { class: 'dialog-form' },
      el('h2', {}, title),
      inputs.map(({ f, input, id }) => el('div', { class: 'field' }, el('label', { for: id }, f.label), input,
        f.hint ? el('span', { class: 'hint' }, f.hint) : null)),
      problem,
      el('div', { class: 'actions' },
        el('button', { type: 'submit', class: 'primary' }, submit),
        el('button', { type: 'button', class: 'dialog-cancel' }, 'Отмена')));
    const dialog = modal(body, { onClose: () => resolve(result) });
    body.addEventListener('submit', (event) => {
      event.preventDefault();
      const values = Object.fromEntries(inputs.map(({ f, input }) => [f.name, input.value]));
      const why = check(values);
      if (why) {
        problem.hidden = false;
        problem.textContent = why;
        return;
      }
      result = values;
      dialog.close();
    });
    body.querySelector('.dialog-cancel').addEventListener('click', () => dialog.close());
    inputs[0]?.input.focus();
  });
}

// "Москва, Центр" as ["Москва", "Центр"].
export function groupsFrom(text) {
  return [...new Set(text.split(',').map((g) => g.trim()).filter(Boolean))];
}
