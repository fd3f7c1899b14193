// Small steps shared by the browser tests: what a person does on a page
// (click a button by its label, fill a box) and what they read from it.
import assert from 'node:assert/strict';

export { assert };

// Clicks the submit button labelled `label` and waits for the page it loads.
export async function press(page, label) {
  const button = page.locator(`input[type=submit][value="${label.replace(/"/g, '\\"')}"]`).first();
  await Promise.all([page.waitForNavigation(), button.click()]);
}

// Follows the link with the given text (or selector) and waits for the page.
export async function follow(page, selector) {
  await Promise.all([page.waitForNavigation(), page.locator(selector).first().click()]);
}

// The page's visible text with runs of white space made one blank.
export async function screenText(page) {
  return (await page.locator('body').innerText()).replace(/\s+/g, ' ');
}

export async function expectOnScreen(page, ...texts) {
  const text = await screenText(page);
  for (const wanted of texts) assert.ok(text.includes(wanted), `"${wanted}" is not on the screen: ${text.slice(0, 1500)}`);
}

export async function expectNotOnScreen(page, ...texts) {
  const text = await screenText(page);
  for (const unwanted of texts) assert.ok(!text.includes(unwanted), `"${unwanted}" is on the screen: ${text.slice(0, 1500)}`);
}

// The rows of the first table holding a radio button or data cells, each a
// list of cell texts.
export async function tableRows(page, selector) {
  return page.locator(selector).evaluateAll((rows) =>
    rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.innerText.trim())));
}

export async function visit(page, url) {
  const response = await page.goto(url);
  return response.status();
}
