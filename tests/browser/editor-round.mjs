// The database editor's whole round, clicked as a person would: log in,
// create a database by name, add a field of each type, add records, search
// with criteria and ordering, page, view, edit and save, "Save >>",
// duplicate, delete one record and then all, export with the fields
// reordered, import into a new database, delete the databases. The same
// round runs in the English page and in the French one, whose headings and
// database-deletion buttons ("Oui"/"Non") are French.
import fs from 'node:fs';
import path from 'node:path';

import { assert, expectNotOnScreen, expectOnScreen, press, screenText, visit } from './helpers.mjs';

const languages = {
  en: { page: '/admin/editor.html', databases: 'Databases:', yes: 'Yes', no: 'No', database: 'Round en' },
  fr: { page: '/admin/editor-fr.html', databases: 'Bases de donn\u00e9es:', yes: 'Oui', no: 'Non', database: 'Round fr' },
};

// A field of each type the editor offers, as the fields screen lists it.
const fields = [
  { name: 'Title', type: 'text', length: '40', indexed: true, listed: 'Title (text, 40, indexed )' },
  { name: 'Qty', type: 'integer', indexed: true, listed: 'Qty (integer, indexed )' },
  { name: 'Code', type: 'uinteger', listed: 'Code (uinteger )' },
  { name: 'Price', type: 'number', length: '10', indexed: true, listed: 'Price (number, 10, indexed )' },
  { name: 'Active', type: 'boolean', indexed: true, listed: 'Active (boolean, indexed )' },
  { name: 'Notes', type: 'longtext', listed: 'Notes (long text )' },
];

// Twelve records: Item 01 to Item 12, active when odd; their notes hold a
// letter of Latin-1 and one beyond it (the example site is UTF-8).
const records = Array.from({ length: 12 }, (_, i) => {
  const n = i + 1;
  return { Title: `Item ${String(n).padStart(2, '0')}`, Qty: String(n * 10), Code: String(100 + n),
           Price: `${n}.25`, Active: n % 2 === 1, Notes: `Note \u00e9 \u5317 ${n}` };
});

// The result list's rows (the row around each record's radio button).
const resultRows = (page) => page.locator('input[name=qelEditDatabase_RecordID]').evaluateAll((radios) =>
  radios.map((radio) => [...radio.closest('tr').querySelectorAll('td')].map((cell) => cell.innerText.trim())));
// The radio button of the result row whose title cell reads `title`.
const recordRadio = (page, title) => page.locator(
  `xpath=//input[@name="qelEditDatabase_RecordID"][ancestor::tr[1]/td[contains(., "${title}")]]`);
const shownTitles = async (page) => (await resultRows(page)).map((cells) => cells[1]);

async function openFromList(page, env, lang, name, action) {
  await visit(page, env.base + lang.page);
  await expectOnScreen(page, lang.databases);
  await page.check(`input[name=qelEditDatabase_SelectedDatabase][value="${name}"]`);
  await press(page, action);
}

async function fillRecord(page, record) {
  await page.fill('textarea[name=Title]', record.Title);
  await page.fill('input[name=Qty]', record.Qty);
  await page.fill('input[name=Code]', record.Code);
  await page.fill('input[name=Price]', record.Price);
  await page.check(`input[name=Active][value=${record.Active ? 'true' : 'false'}]`);
  await page.fill('textarea[name=Notes]', record.Notes);
}

export function editorRound(code) {
  const lang = languages[code];
  const round = `editor-${code}`;
  const step = (name, run) => ({ name: `editor (${code}): ${name}`, round, admin: true, run });
  const copy = `${lang.database} copy`;
  const exportFile = `round-${code}.csv`;

  return [
    step('log in', async (page, env) => {
      // Without the password the page is refused; with it the list shows.
      assert.equal((await env.visitor.request.get(env.base + lang.page)).status(), 401);
      assert.equal(await visit(page, env.base + lang.page), 200);
      await expectOnScreen(page, lang.databases, 'Catalogue');
      if (env.docs && code === 'en') {
        await page.check('input[name=qelEditDatabase_SelectedDatabase][value="Catalogue"]');
        await press(page, 'Records');
        await press(page, 'Search Now');
        await page.screenshot({ path: path.join(env.docs, 'editor.png'), fullPage: false });
      }
    }),

    step('create a database by name and add a field of each type', async (page, env) => {
      await visit(page, env.base + lang.page);
      await page.check('input[name=qelEditDatabase_SelectedDatabase][value=""]');
      await page.fill('input[name=qelEditDatabase_Name]', lang.database);
      await press(page, 'Fields');
      await expectOnScreen(page, `(${lang.database})`, '0 Fields Available');
      for (const field of fields) {
        await page.fill('input[name=qelEditDatabase_FieldName]', field.name);
        await page.selectOption('select[name=qelEditDatabase_FieldType]', field.type);
        await page.check(`input[name=qelEditDatabase_FieldIndexed][value=${field.indexed ? 'indexed' : 'notindexed'}]`);
        if (field.length) await page.fill('input[name=qelEditDatabase_FieldLength]', field.length);
        await press(page, 'Add Field');
      }
      await expectOnScreen(page, '6 Fields Available', ...fields.map((field) => field.listed));
      // The new database is on the list now.
      await visit(page, env.base + lang.page);
      assert.ok(await page.isVisible(`input[name=qelEditDatabase_SelectedDatabase][value="${lang.database}"]`));
    }),

    step('add records', async (page, env) => {
      await openFromList(page, env, lang, lang.database, 'Records');
      await expectOnScreen(page, `There are no records in the "${lang.database}" database.`);
      await press(page, 'New');
      for (const [i, record] of records.entries()) {
        await fillRecord(page, record);
        await press(page, 'Submit Record');
        await expectOnScreen(page, 'Record successfully added.', i === 0 ? '1 Record Available' : `${i + 1} Records Available`);
        // The form is empty again for the next record.
        assert.equal(await page.inputValue('textarea[name=Title]'), '');
      }
    }),

    step('search with criteria and ordering, and page through the results', async (page, env) => {
      await openFromList(page, env, lang, lang.database, 'Records');
      await expectOnScreen(page, '12 Records Available');
      await page.check('input[name=Active][value=true]');
      await page.check('input[name=qelEditDatabase_OrderField1][value=Qty]');
      await page.check('input[name=qelEditDatabase_Desc][value=Qty]');
      await page.fill('input[name=qelEditDatabase_ResultsPerPage]', '4');
      await press(page, 'Search Now');
      await expectOnScreen(page, 'Showing 1 - 4 of 6 results matching your search.');
      assert.deepEqual(await shownTitles(page), ['Item 11', 'Item 09', 'Item 07', 'Item 05']);
      const firstRow = (await resultRows(page))[0];
      assert.deepEqual(firstRow.slice(1), ['Item 11', '110', '111', '11.25', 'True', 'Note \u00e9 \u5317 11']);
      await press(page, 'Next');
      await expectOnScreen(page, 'Showing 5 - 6 of 6 results matching your search.');
      assert.deepEqual(await shownTitles(page), ['Item 03', 'Item 01']);
      await press(page, 'Prev');
      await expectOnScreen(page, 'Showing 1 - 4 of 6 results matching your search.');

      // A criterion with NOT: every record but the active ones, by title.
      await press(page, 'Search');
      await page.check('input[name=Active][value=true]');
      await page.check('input[name=qelEditDatabase_Not][value=Active]');
      await page.check('input[name=qelEditDatabase_OrderField1][value=Title]');
      await press(page, 'Search Now');
      await expectOnScreen(page, 'Showing 1 - 6 of 6 results matching your search.');
      assert.deepEqual(await shownTitles(page), ['Item 02', 'Item 04', 'Item 06', 'Item 08', 'Item 10', 'Item 12']);
    }),

    step('view, edit and save, "Save >>", duplicate, delete one record', async (page, env) => {
      await openFromList(page, env, lang, lang.database, 'Records');
      await page.check('input[name=qelEditDatabase_OrderField1][value=Title]');
      await press(page, 'Search Now');
      await expectOnScreen(page, 'Showing 1 - 12 of 12 results matching your search.');
      await recordRadio(page, 'Item 05').check();
      await press(page, 'View');
      assert.equal(await page.inputValue('textarea[name=Title]'), 'Item 05');
      assert.equal(await page.inputValue('input[name=Price]'), '5.25');
      assert.equal(await page.isChecked('input[name=Active][value=true]'), true);

      // Save keeps the record on screen with the new values.
      await page.fill('input[name=Qty]', '55');
      await page.fill('textarea[name=Notes]', 'Edited once');
      await press(page, 'Save');
      assert.equal(await page.inputValue('textarea[name=Title]'), 'Item 05');
      assert.equal(await page.inputValue('input[name=Qty]'), '55');
      assert.equal(await page.inputValue('textarea[name=Notes]'), 'Edited once');

      // "Save >>" stores and moves on to the next record of the selection.
      await page.check('input[name=Active][value=false]');
      await press(page, 'Save >>');
      assert.equal(await page.inputValue('textarea[name=Title]'), 'Item 06');

      // Duplicate: a new record with the same values.
      await press(page, 'Duplicate');
      await expectOnScreen(page, '13 Records Available');

      // Delete the record on screen, after saying yes.
      await press(page, 'Delete');
      // (Only the database deletion asks in the page's language; the
      // record confirmations answer "Yes" and "No" in every language.)
      await expectOnScreen(page, 'Are you sure you want to delete this record?');
      assert.ok(await page.isVisible('input[type=submit][value="No"]'));
      await press(page, 'Yes');
      await expectOnScreen(page, '12 Records Available');

      // What was saved is there; the duplicate of Item 06 is too.
      await press(page, 'Search');
      await page.check('input[name=qelEditDatabase_OrderField1][value=Title]');
      await press(page, 'Search Now');
      const rows = await resultRows(page);
      assert.equal(rows.length, 12);
      const item5 = rows.find((cells) => cells[1] === 'Item 05');
      assert.deepEqual(item5.slice(1), ['Item 05', '55', '105', '5.25', 'False', 'Edited once']);
      assert.equal(rows.filter((cells) => cells[1] === 'Item 06').length, 1);
    }),

    step('export with reordered fields', async (page, env) => {
      await openFromList(page, env, lang, lang.database, 'Records');
      await press(page, 'Export');
      await page.fill('input[name=qelEditDatabase_ExportFilename]', exportFile);
      // Qty first, then Title; Code left out; the others after, in their order.
      await page.fill('input[name=QtyPos]', '1');
      await page.fill('input[name=TitlePos]', '2');
      await page.fill('input[name=CodePos]', 'X');
      await page.check('input[name=qelEditDatabase_OrderField1][value=Title]');
      await press(page, 'Export Now');
      await expectNotOnScreen(page, 'unable to export');
      const file = fs.readFileSync(path.join(env.site, '.qel/transfers', exportFile), 'utf8').split('\r\n');
      assert.equal(file[0], 'Qty,Title,Price,Active,Notes');
      assert.equal(file.filter((line) => line !== '').length, 13);
      assert.ok(file.includes('55,Item 05,5.25,false,Edited once') || file.includes('55,Item 05,5.25,0,Edited once'),
                file.join('\n'));
      // The file is UTF-8, each character as itself.
      assert.ok(file.some((line) => line.endsWith(',Note \u00e9 \u5317 1')), file.join('\n'));
    }),

    step('delete all records', async (page, env) => {
      await openFromList(page, env, lang, lang.database, 'Records');
      await press(page, 'Delete All');
      await expectOnScreen(page, 'Are you sure you want to delete all records?');
      await press(page, 'Yes');
      await expectOnScreen(page, `There are no records in the "${lang.database}" database.`);
    }),

    step('import into a new database', async (page, env) => {
      await visit(page, env.base + lang.page);
      await page.check('input[name=qelEditDatabase_SelectedDatabase][value=""]');
      await page.fill('input[name=qelEditDatabase_Name]', copy);
      await press(page, 'Import');
      await page.fill('input[name=qelEditDatabase_ImportFilename]', exportFile);
      await press(page, 'Import Now');
      await expectNotOnScreen(page, 'unable to import');
      await expectOnScreen(page, '12 Records Available');
      // The file's header made the fields, in its order.
      await openFromList(page, env, lang, copy, 'Fields');
      const text = await screenText(page);
      const order = ['Qty', 'Title', 'Price', 'Active', 'Notes'].map((name) => text.indexOf(`${name} (`));
      assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), text);
    }),

    step('delete the databases', async (page, env) => {
      for (const name of [lang.database, copy]) {
        await openFromList(page, env, lang, name, 'Remove');
        await expectOnScreen(page, 'Are you sure you want to delete the');
        assert.ok(await page.isVisible(`input[type=submit][value="${lang.no}"]`));
        if (name === copy) {
          // "No" keeps it.
          await press(page, lang.no);
          assert.equal(await page.locator(`input[name=qelEditDatabase_SelectedDatabase][value="${name}"]`).count(), 1);
          await page.check(`input[name=qelEditDatabase_SelectedDatabase][value="${name}"]`);
          await press(page, 'Remove');
        }
        await press(page, lang.yes);
        await expectOnScreen(page, lang.databases);
        assert.equal(await page.locator(`input[name=qelEditDatabase_SelectedDatabase][value="${name}"]`).count(), 0);
      }
      await expectOnScreen(page, 'Catalogue');
    }),
  ];
}

export function frenchEditor() {
  return editorRound('fr');
}
