// Glue between the explorer's controls and its plotly charts: for the chosen chip,
// mode, wait and pace it arranges the embedded cells over goal x max loss and hands
// them to Plotly.update. No drawing happens here; plotly draws.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("explorer-data").textContent);
  data.written = data.balance;     // the balance the page was written for
  const ids = ["chip", "mode", "wait", "pace"];
  const controls = ids.map((id) => document.getElementById(id));

  const key = (chip, mode, wait, goal, maxLoss) =>
    JSON.stringify([chip, mode, wait, goal, maxLoss]);
  let cells;
  const index = () => {
    cells = new Map(data.cells.map((c) => [key(c.chip, c.mode, c.wait, c.goal, c.max_loss), c]));
  };
  index();
  let chosen = null;    // the frontier point shown in the bankroll panel, marked on the maps
  const chooseListeners = [];   // told of each frontier point chosen (the typed view's panel)

  // A refusal on short lines, as text (plotly reads <br> and entities in hover text).
  const lines = (words) => words.replace(/&/g, "&amp;").replace(/</g, "&lt;")
    .replace(/>/g, "&gt;").replace(/(.{1,48})(\s+|$)/g, "$1<br>");

  // One value of a cell at the chosen pace (time figures hold one value per pace).
  const figure = (cell, name, pace) =>
    Array.isArray(cell[name]) ? cell[name][pace] : cell[name];

  function show() {
    const [chip, mode, wait, pace] = controls.map((c) => Number(c.value));
    const maps = {chance: [], session: [], hour: [], custom: [], refused: [], why: []};
    for (const maxLoss of data.max_losses) {
      const rows = {chance: [], session: [], hour: [], custom: [], refused: [], why: []};
      for (const goal of data.goals) {
        const cell = cells.get(key(data.chips[chip], data.modes[mode], data.waits[wait],
                                   goal, maxLoss));
        const solved = cell !== undefined && cell.refusal === null;
        rows.chance.push(solved ? cell.chance : null);
        rows.session.push(solved ? -cell.expected_profit : null);
        const perHour = solved ? figure(cell, "profit_per_hour", pace) : null;
        rows.hour.push(perHour === null ? null : -perHour);
        rows.custom.push(solved ? data.hover_figures.map((name) => figure(cell, name, pace))
                                : null);
        rows.refused.push(solved ? null : 1);
        rows.why.push(solved ? "" : (cell === undefined ? "not in the grid"
                                                        : lines(cell.refusal)));
      }
      for (const name in maps) maps[name].push(rows[name]);
    }
    // The chosen setting's cell, marked when the maps show its chip, mode and wait.
    const marked = chosen !== null && chosen.chip === data.chips[chip] &&
      chosen.mode === data.modes[mode] && chosen.wait === data.waits[wait];
    const mark = {x: [marked ? [chosen.goal] : []], y: [marked ? [chosen.max_loss] : []]};
    // Losses are coloured from 0, so that a colour means the same amount on every map.
    const top = (z) => Math.max(0, ...z.flat().filter((v) => v !== null));
    for (const [id, z, fromZero] of [["chance-map", maps.chance, false],
                                     ["loss-session-map", maps.session, true],
                                     ["loss-hour-map", maps.hour, true]]) {
      const range = fromZero ? {zauto: [false, true], zmin: [0, 0], zmax: [top(z) || 1, 1]}
                             : {};
      Plotly.update(id, {x: [data.goals, data.goals], y: [data.max_losses, data.max_losses],
                         z: [z, maps.refused], customdata: [maps.custom, null],
                         text: [null, maps.why], ...range},
                    {"xaxis.autorange": true, "yaxis.autorange": true}, [0, 1]);
      Plotly.restyle(id, mark, [2]);
    }
  }

  // The bankroll panel on a frontier point; its axis stays one category per bankroll.
  function showBankroll(point) {
    if (!point.series || !document.getElementById("bankroll")) return;
    const rows = point.series;
    const custom = rows.map((row) => [row.expected_final, row.expected_sessions]);
    const names = rows.map((row) => String(row.bankroll));
    Plotly.update("bankroll", {
      x: [names, names],
      y: [rows.map((row) => 100 * row.ruin), rows.map((row) => 100 * row.target)],
      customdata: [custom, custom]},
    {"title.text": point.series_title, "xaxis.type": "category"}, [0, 1]);
  }

  // Shows a frontier point: its chip, mode and wait in the maps with its cell marked,
  // its bankrolls in the panel and its settings named.
  function choose(point) {
    chosen = point;
    const values = [data.chips.indexOf(point.chip), data.modes.indexOf(point.mode),
                    data.waits.indexOf(point.wait)];
    values.forEach((value, i) => { if (value >= 0) controls[i].value = String(value); });
    document.getElementById("picked").textContent = point.label;
    show();
    showBankroll(point);
    chooseListeners.forEach((listener) => listener(point));
  }

  // A click on a frontier point shows its settings in the maps and names them.
  const frontier = document.getElementById("frontier");
  frontier.on("plotly_click", (event) => {
    const line = frontier.data.findIndex((trace) => trace.name === "frontier");
    const point = event.points.find((p) => p.curveNumber === line);
    if (point !== undefined) choose(data.frontier[point.pointIndex]);
  });

  // For the typed view: the grid and the time figures recomputed for another balance.
  window.velloranExplorer = {
    data,
    replaceGrid(grid) {
      Object.assign(data, grid);
      chosen = null;
      index();
      show();
    },
    // Calls `listener(point)` whenever a frontier point is chosen from now on.
    onChoose(listener) {
      chooseListeners.push(listener);
    },
  };

  controls.forEach((control) => control.addEventListener("change", show));
  // The page opens on one setting in the maps and the bankroll panel: the frontier's
  // setting nearest an even chance (among those with bankrolls, when there are any).
  const opening = data.frontier.filter((p) => p.series && p.series.length).length
    ? data.frontier.filter((p) => p.series && p.series.length) : data.frontier;
  if (opening.length) {
    choose(opening.reduce((best, p) =>
      Math.abs(p.chance - 50) < Math.abs(best.chance - 50) ? p : best));
  } else {
    show();
  }
})();
