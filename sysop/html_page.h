/*
 * Holds the fixed HTML, CSS and script between which a page writer puts its own text, in the order
 * of the constants: title, heading, state options, software options, rows. The pieces leave tags
 * open across their joints: the style piece ends inside an h1, which must be closed before the
 * tools begin, and an element with the id count must stand in the page, since the script writes to
 * it. Script and style find cells by position, so a row needs ten cells in the order of the
 * table's headings. Inserted text must already be escaped for HTML. No piece may contain a
 * parenthesis followed by a double quote, which ends the raw string.
 */
#pragma once

namespace tavrin::sysop {

// The exported web page around its title, its choices and its rows: one standalone file, its
// style and script inline and nothing loaded from elsewhere. A visitor sorts by any column
// (click or Enter on its heading, again for the other direction), filters by typing (names,
// cities, states and phones; descriptions when ticked), by state and by software; on a narrow
// screen each board is a card and a menu picks the sort.

// Up to the page's title.
inline constexpr const char* kHtmlPageTop = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";

// From the end of the title to the heading's text.
inline constexpr const char* kHtmlPageStyle = R"(</title>
<style>
body { font-family: system-ui, -apple-system, "Segoe UI", sans-serif; margin: 1rem;
       color: #1d232a; background: #f7f8fa; }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; }
.made, #count { margin: 0 0 .5rem; color: #4a5560; }
a { color: #0b4f8a; }
.tools { display: flex; flex-wrap: wrap; gap: .5rem 1rem; align-items: center;
         margin-bottom: .75rem; }
.tools label { white-space: nowrap; }
#filter { flex: 1 1 18rem; max-width: 32rem; font-size: 1rem; padding: .45rem .6rem;
          border: 1px solid #6b7785; border-radius: .3rem; }
select { font-size: 1rem; padding: .3rem; }
.sort { display: none; }
table { border-collapse: collapse; width: 100%; background: #fff; }
th, td { padding: .4rem .55rem; text-align: left; vertical-align: top;
         border-bottom: 1px solid #dde2e7; }
th { background: #1f3b57; color: #fff; cursor: pointer; user-select: none;
     position: sticky; top: 0; white-space: nowrap; }
th:focus { outline: 2px solid #f0b429; outline-offset: -2px; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
tbody tr:nth-child(even) td { background: #f1f4f7; }
tr[hidden] { display: none; }
.desc { color: #3e4a56; font-size: .92rem; min-width: 16rem; }
td:nth-child(5) { white-space: nowrap; }
@media (max-width: 720px) {
  body { margin: .6rem; }
  .sort { display: block; }
  thead { display: none; }
  table, tbody, tr, td { display: block; width: 100%; box-sizing: border-box; }
  tr { margin-bottom: .7rem; border: 1px solid #cfd6dd; border-radius: .4rem;
       background: #fff; overflow: hidden; }
  tr[hidden] { display: none; }
  tbody tr:nth-child(even) td { background: transparent; }
  td { border: none; padding: .15rem .7rem; }
  td::before { content: attr(data-label) ": "; font-weight: 600; color: #1f3b57; }
  td:first-child { background: #1f3b57 !important; color: #fff; padding: .3rem .7rem; }
  td:first-child::before { color: #fff; }
  .desc { min-width: 0; padding-bottom: .5rem; }
}
</style>
</head>
<body>
<main>
<h1>)";

// From the end of the heading to the state filter's options (after its "every state").
inline constexpr const char* kHtmlPageToolsStart = R"(<div class="tools" role="search">
<input id="filter" type="search" placeholder="Type to filter: name, city, state, phone..."
       aria-label="Filter the boards by name, city, state or phone" autocomplete="off">
<label><input id="descriptions" type="checkbox"> Search descriptions too</label>
<label>State <select id="state">
<option value="">Every state</option>
)";

// Between the state filter's options and the software filter's.
inline constexpr const char* kHtmlPageSoftwareStart = R"(</select></label>
<label>Software <select id="software">
<option value="">All software</option>
)";

// From the end of the software filter's options to the first row.
inline constexpr const char* kHtmlPageTableStart = R"(</select></label>
<label class="sort">Sort by <select id="sort">
<option value="0">Ref</option><option value="1">BBS Name</option><option value="2">City</option>
<option value="3">State</option><option value="4">Phone</option><option value="5">Max Baud</option>
<option value="6">BBS Type</option><option value="7">Entered By</option>
<option value="8">Date Entered</option></select></label>
</div>
<table id="boards">
<thead><tr><th data-type="number" scope="col">Ref</th><th scope="col">BBS Name</th>
<th scope="col">City</th><th scope="col">State</th><th scope="col">Phone</th>
<th data-type="number" scope="col">Max Baud</th><th scope="col">BBS Type</th>
<th scope="col">Entered By</th><th scope="col">Date Entered</th>
<th scope="col">Description</th></tr></thead>
<tbody>
)";

// The script reads the rows once, and sortBy reorders rows and searched by the same index list;
// changing one alone would make applyFilter test a row against another's words. Equal keys fall
// back to the reference number, reversed too when descending, and a numeric cell that does not
// parse sorts as 0. Every typed word must match: "555-01" becomes 555 and 01, both found in the
// digits 2125550100 of (212) 555-0100. State and software compare whole cell texts, so option
// values must equal them exactly. Description, column 9, has no entry among the sort menu's nine,
// so sorting by it leaves the menu unchanged.
inline constexpr const char* kHtmlPageEnd = R"(</tbody>
</table>
</main>
<script>
(function () {
  var table = document.getElementById('boards');
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  var filter = document.getElementById('filter');
  var descriptions = document.getElementById('descriptions');
  var stateMenu = document.getElementById('state');
  var softwareMenu = document.getElementById('software');
  var count = document.getElementById('count');
  var sortMenu = document.getElementById('sort');
  var rows = Array.prototype.slice.call(body.rows);
  var NAME = 1, CITY = 2, STATE = 3, PHONE = 4, SOFTWARE = 6, DESCRIPTION = 9;

  // The words of a text in lower case: runs of letters and digits.
  function wordsOf(text) {
    return text.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  }
  function text(row, column) { return row.cells[column].textContent; }
  // What the filter looks at, worked out once: a typed word matches the start of a word of the
  // name, the city or the state (or of the description when ticked), and typed digits match
  // anywhere in the phone's digits, however the phone is written.
  var searched = rows.map(function (row) {
    return {
      words: wordsOf(text(row, NAME) + ' ' + text(row, CITY) + ' ' + text(row, STATE)),
      description: wordsOf(Array.prototype.map.call(row.cells[DESCRIPTION].childNodes,
          function (line) { return line.textContent; }).join(' ')),
      digits: text(row, PHONE).replace(/\D/g, '')
    };
  });

  function key(row, column) {
    var cell = row.cells[column];
    return cell.getAttribute('data-sort') || cell.textContent;
  }
  function compare(column, numeric) {
    return function (a, b) {
      var x = key(a, column), y = key(b, column);
      var order = numeric ? (parseFloat(x) || 0) - (parseFloat(y) || 0)
                          : x.localeCompare(y, undefined, {sensitivity: 'base', numeric: true});
      return order || (parseFloat(key(a, 0)) - parseFloat(key(b, 0)));
    };
  }
  function sortBy(column, direction) {
    var numeric = heads[column].getAttribute('data-type') === 'number';
    var ascending = compare(column, numeric);
    var order = rows.map(function (row, i) { return i; });
    order.sort(function (a, b) { return direction * ascending(rows[a], rows[b]); });
    rows = order.map(function (i) { return rows[i]; });
    searched = order.map(function (i) { return searched[i]; });
    rows.forEach(function (row) { body.appendChild(row); });
    for (var i = 0; i < heads.length; i++) heads[i].removeAttribute('aria-sort');
    heads[column].setAttribute('aria-sort', direction > 0 ? 'ascending' : 'descending');
    if (column < sortMenu.options.length) sortMenu.value = String(column);
  }
  function startsAWord(words, typed) {
    return words.some(function (word) { return word.lastIndexOf(typed, 0) === 0; });
  }
  function applyFilter() {
    var typed = wordsOf(filter.value);
    var state = stateMenu.value, software = softwareMenu.value;
    var shown = 0;
    rows.forEach(function (row, i) {
      var s = searched[i];
      var match = (!state || text(row, STATE) === state) &&
                  (!software || text(row, SOFTWARE) === software) &&
                  typed.every(function (word) {
                    return startsAWord(s.words, word) ||
                           (descriptions.checked && startsAWord(s.description, word)) ||
                           (/^\d+$/.test(word) && s.digits.indexOf(word) >= 0);
                  });
      row.hidden = !match;
      if (match) shown++;
    });
    var narrowed = typed.length || state || software;
    count.textContent = (narrowed ? shown + ' of ' + rows.length : rows.length) + ' boards';
  }
  Array.prototype.forEach.call(heads, function (head, column) {
    head.tabIndex = 0;
    function toggle() {
      sortBy(column, head.getAttribute('aria-sort') === 'ascending' ? -1 : 1);
    }
    head.addEventListener('click', toggle);
    head.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); toggle(); }
    });
  });
  sortMenu.addEventListener('change', function () { sortBy(Number(sortMenu.value), 1); });
  filter.addEventListener('input', applyFilter);
  [descriptions, stateMenu, softwareMenu].forEach(function (choice) {
    choice.addEventListener('change', applyFilter);
  });
  applyFilter();
})();
</script>
</body>
</html>
)";

}  // namespace tavrin::sysop
