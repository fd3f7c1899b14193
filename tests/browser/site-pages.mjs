// The example site's own pages in a browser: the catalogue's paging links
// and forms, the add-a-book form (an administration page), and the
// preference page switching a tag off and on again.
import fs from 'node:fs';
import path from 'node:path';

import { assert, expectOnScreen, follow, press, tableRows, visit } from './helpers.mjs';

const summary = async (page) => (await page.locator('#summary').innerText()).trim();
const resultRows = (page) => tableRows(page, '#results tbody tr');

// Titles in the order shown must be sorted without regard to case; years
// (column 4) must never grow when the order is descending by year.
function assertSortedByTitle(rows) {
  const titles = rows.map((row) => row[0].toLowerCase());
  assert.deepEqual(titles, [...titles].sort(), 'titles are not in order');
}
function assertYearsDescending(rows, before = Infinity) {
  let previous = before;
  for (const row of rows) {
    const year = Number(row[3]);
    assert.ok(year <= previous, `year ${year} follows ${previous}`);
    previous = year;
  }
  return previous;
}

export const sitePages = [
  {
    name: 'catalogue: paging links, sorting and the category search',
    async run(page, env) {
      assert.equal(await visit(page, env.base + '/'), 200);
      await expectOnScreen(page, 'Databases of this site: Catalogue (1 in all).');
      await follow(page, 'nav >> text=Catalogue');
      assert.equal(await summary(page), 'Books 1 to 20 of 300, page 1 of 15, sorted by Title.');
      let rows = await resultRows(page);
      assert.equal(rows.length, 20);
      assertSortedByTitle(rows);
      if (env.docs) await page.screenshot({ path: path.join(env.docs, 'catalogue.png'), fullPage: true });

      const firstOfPage2 = (await (async () => {
        await follow(page, '#next');
        return resultRows(page);
      })())[0][0];
      assert.equal(await summary(page), 'Books 21 to 40 of 300, page 2 of 15, sorted by Title.');
      assert.ok(rows[19][0].toLowerCase() <= firstOfPage2.toLowerCase(), 'page 2 does not follow page 1');
      await follow(page, '#last');
      assert.equal(await summary(page), 'Books 281 to 300 of 300, page 15 of 15, sorted by Title.');
      assert.equal((await resultRows(page)).length, 20);
      await follow(page, '#previous');
      assert.equal(await summary(page), 'Books 261 to 280 of 300, page 14 of 15, sorted by Title.');
      await follow(page, '#first');
      assert.equal(await summary(page), 'Books 1 to 20 of 300, page 1 of 15, sorted by Title.');

      // Sorting: the order travels with the paging links.
      await page.selectOption('#sort', 'Year');
      await page.check('input[name=desc]');
      await press(page, 'Sort');
      assert.equal(await summary(page), 'Books 1 to 20 of 300, page 1 of 15, sorted by Year.');
      const last = assertYearsDescending(await resultRows(page));
      await follow(page, '#next');
      assert.equal(await summary(page), 'Books 21 to 40 of 300, page 2 of 15, sorted by Year.');
      assertYearsDescending(await resultRows(page), last);

      // Criteria from the query string: one category, paged by ten.
      await page.selectOption('select[name=category]', 'Poetry');
      await press(page, 'Show');
      await expectOnScreen(page, 'Category: Poetry');
      assert.equal(await summary(page), 'Books 1 to 10 of 26, page 1 of 3.');
      rows = await resultRows(page);
      assert.equal(rows.length, 10);
      for (const row of rows) assert.equal(row[2], 'Poetry');
      await follow(page, '#next');
      await follow(page, '#next');
      assert.equal(await summary(page), 'Books 21 to 26 of 26, page 3 of 3.');
      assert.equal((await resultRows(page)).length, 6);
    },
  },
  {
    name: 'add-a-book form: text, select, checkbox group, letters within and beyond Latin-1',
    admin: true,
    async run(page, env) {
      await visit(page, env.base + '/');
      await follow(page, 'nav >> text=Add a book');
      assert.ok(page.url().endsWith('/admin/add.html'), page.url());
      await page.fill('#title', 'Caf\u00e9 des \u00c9toiles \u2615');
      await page.fill('#author', 'Zo\u00eb Pe\u00f1a');
      await page.selectOption('#category', 'Poetry');
      await page.fill('#year', '2002');
      await page.fill('#price', '14.5');
      await page.check('#instock');
      await page.check('input[name=formats][value=Hardback]');
      await page.check('input[name=formats][value=Audio]');
      await page.fill('#description', 'Poems of the night sky.');
      await press(page, 'Add the book');
      await expectOnScreen(page, 'Records added: 1.', 'Books of that title: 1.');
      assert.deepEqual(await resultRows(page),
                       [['Caf\u00e9 des \u00c9toiles \u2615', 'Zo\u00eb Pe\u00f1a', 'Poetry', '2002', '14.50', 'True',
                         'Hardback,Audio']]);
      // Visiting the page the form posts to (a reload, a bookmark) adds nothing.
      assert.equal(await visit(page, env.base + '/admin/added.html'), 405);
      await expectOnScreen(page, 'This page changes data, so it runs only when the form that leads to it is sent');

      await visit(page, env.base + '/category.html?category=Poetry');
      assert.equal(await summary(page), 'Books 1 to 10 of 27, page 1 of 3.');
      await visit(page, env.base + '/catalogue.html');
      assert.equal(await summary(page), 'Books 1 to 20 of 301, page 1 of 16, sorted by Title.');
    },
  },
  {
    name: 'preference page: a disabled tag vanishes from the pages, and comes back',
    admin: true,
    async run(page, env) {
      const savePreferences = async (searchEnabled) => {
        await visit(page, env.base + '/qel-admin/preferences');
        await expectOnScreen(page, 'Deselect any Qel tags that should be disabled for this region.');
        await page.setChecked('input[name=qelSearchDatabase]', searchEnabled);
        await press(page, 'Save preferences');
        await expectOnScreen(page, 'The preferences were saved.');
        assert.equal(await page.isChecked('input[name=qelSearchDatabase]'), searchEnabled);
        assert.equal(await page.isChecked('input[name=qelModifyDatabase]'), true);
      };
      await savePreferences(false);
      await visit(page, env.base + '/catalogue.html');
      assert.equal((await resultRows(page)).length, 0);
      // The page's note stands instead of figures that no tag filled in.
      assert.ok(await page.locator('p.none').isVisible());
      assert.ok(!(await page.locator('#summary').isVisible()));
      await expectOnScreen(page, 'No books to show: none match, or the listing is switched off in the preferences.');
      await expectOnScreen(page, 'Catalogue');
      // The other tags still work.
      await visit(page, env.base + '/');
      await expectOnScreen(page, 'Databases of this site: Catalogue (1 in all).');

      await savePreferences(true);
      await visit(page, env.base + '/catalogue.html');
      assert.equal((await resultRows(page)).length, 20);
      assert.ok((await summary(page)).startsWith('Books 1 to 20 of '));
    },
  },
  {
    name: 'transfer files: export, download, upload a UTF-8 file, replace when asked, delete',
    admin: true,
    async run(page, env) {
      const transfers = path.join(env.site, '.qel', 'transfers');
      assert.equal(await visit(page, env.base + '/admin/transfer.html'), 200);
      await page.fill('#exportFile', 'browser-export.csv');
      await page.selectOption('#category', 'Poetry');
      await press(page, 'Export');
      await follow(page, 'text=the transfer files');
      await expectOnScreen(page, 'Transfer files', 'browser-export.csv');

      // The download is the file, byte for byte.
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('text=browser-export.csv')]);
      assert.equal(download.suggestedFilename(), 'browser-export.csv');
      const got = fs.readFileSync(await download.path());
      assert.ok(got.equals(fs.readFileSync(path.join(transfers, 'browser-export.csv'))));
      assert.ok(got.toString('utf8').startsWith('Title,Author,'));

      // Upload a spreadsheet's UTF-8 file; the same name again asks first.
      const csv = Buffer.from('\uFEFFName,City\r\nJos\u00e9,\u5317\u4eac\r\n', 'utf8');
      await page.setInputFiles('input[name=file]', { name: 'people.csv', mimeType: 'text/csv', buffer: csv });
      await press(page, 'Upload');
      await expectOnScreen(page, 'The file "people.csv" was uploaded');
      assert.ok(fs.readFileSync(path.join(transfers, 'people.csv')).equals(csv));
      const changed = Buffer.from('Name\r\nZo\u00eb\r\n', 'utf8');
      await page.setInputFiles('input[name=file]', { name: 'people.csv', mimeType: 'text/csv', buffer: changed });
      await press(page, 'Upload');
      await expectOnScreen(page, 'A file named "people.csv" already exists');
      assert.ok(fs.readFileSync(path.join(transfers, 'people.csv')).equals(csv));
      await press(page, 'Replace');
      await expectOnScreen(page, 'The file "people.csv" was replaced');
      assert.ok(fs.readFileSync(path.join(transfers, 'people.csv')).equals(changed));

      // Delete asks, then deletes.
      await page.locator('tr', { hasText: 'people.csv' }).locator('input[value=Delete]').click();
      await page.waitForLoadState();
      await expectOnScreen(page, 'Delete the file "people.csv"');
      await press(page, 'Yes');
      await expectOnScreen(page, 'The file "people.csv" was deleted.');
      assert.ok(!fs.existsSync(path.join(transfers, 'people.csv')));
    },
  },
  {
    name: 'the Spanish editor page lists the databases in Spanish',
    admin: true,
    async run(page, env) {
      assert.equal(await visit(page, env.base + '/admin/editor-es.html'), 200);
      await expectOnScreen(page, 'Bases de datos:', 'Seleccione una base de datos:', 'Catalogue');
    },
  },
  {
    name: 'administration pages ask for the password',
    async run(page, env) {
      for (const target of ['/admin/', '/admin/editor.html', '/admin/editor-fr.html', '/qel-admin/preferences',
                          '/qel-admin/transfers']) {
        const response = await env.visitor.request.get(env.base + target);
        assert.equal(response.status(), 401, target);
        assert.equal(response.headers()['www-authenticate'], 'Basic realm="qelhost", charset="UTF-8"');
      }
    },
  },
  {
    name: "a 390 px phone: the example's pages and the host's own fit the screen, in the site's frame",
    admin: true,
    async run(page, env) {
      await page.setViewportSize({ width: 390, height: 844 });
      const pages = [['/', 200], ['/catalogue.html', 200], ['/admin/add.html', 200],
                     ['/qel-admin/preferences', 200], ['/qel-admin/transfers', 200],
                     ['/no-such-page.html', 404], ['/qel-admin/nothing-here', 404]];
      for (const [target, status] of pages) {
        assert.equal(await visit(page, env.base + target), status, target);
        const width = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(width <= 390, `${target} is ${width} px wide on a 390 px screen`);
      }
      // The host's error page: the site's language, charset and style, and a way back.
      assert.equal(await visit(page, env.base + '/no-such-page.html'), 404);
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      assert.equal(await page.locator('meta[charset="utf-8"]').count(), 1); // the site's charset setting
      assert.equal(await page.locator('link[rel=stylesheet][href="/style.css"]').count(), 1);
      await follow(page, 'a[href="/"]');
      await expectOnScreen(page, 'Databases of this site');
      // A site without an icon answers its browser's request for one with nothing.
      const icon = await page.request.get(env.base + '/favicon.ico');
      assert.equal(icon.status(), 204);
    },
  },
];
