// Glue between the explorer's controls and its plotly charts: for the chosen chip,
// mode, wait and pace it arranges the embedded cells over goal x max loss and hands
// them to Plotly.update. No drawing happens here; plotly draws.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("explorer-data").textContent);
  const ids = ["chip", "mode", "wait", "pace"];
  const controls = ids.map((id) => document.getElementById(id));

  const key = (chip, mode, wait, goal, maxLoss) =>
    JSON.stringify([chip, mode, wait, goal, maxLoss]);
  const cells = new Map(data.cells.map((c) => [key(c.chip, c.mode, c.wait, c.goal,
                                                   c.max_loss), c]));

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
    for (const [id, z] of [["chance-map", maps.chance], ["loss-session-map", maps.session],
                           ["loss-hour-map", maps.hour]]) {
      Plotly.update(id, {z: [z, maps.refused], customdata: [maps.custom, null],
                         text: [null, maps.why]},
                    {"xaxis.autorange": true, "yaxis.autorange": true}, [0, 1]);
    }
  }

  // A click on a frontier point shows its settings in the maps and names them.
  const frontier = document.getElementById("frontier");
  frontier.on("plotly_click", (event) => {
    const line = frontier.data.findIndex((trace) => trace.name === "frontier");
    const point = event.points.find((p) => p.curveNumber === line);
    if (point === undefined) return;
    const chosen = data.frontier[point.pointIndex];
    const values = [data.chips.indexOf(chosen.chip), data.modes.indexOf(chosen.mode),
                    data.waits.indexOf(chosen.wait)];
    values.forEach((value, i) => { if (value >= 0) controls[i].value = String(value); });
    document.getElementById("picked").textContent = chosen.label;
    show();
    if (chosen.series && document.getElementById("bankroll")) {
      const rows = chosen.series;
      const custom = rows.map((row) => [row.expected_final, row.expected_sessions]);
      Plotly.update("bankroll", {
        x: [rows.map((row) => row.bankroll), rows.map((row) => row.bankroll)],
        y: [rows.map((row) => 100 * row.ruin), rows.map((row) => 100 * row.target)],
        customdata: [custom, custom]}, {"title.text": chosen.series_title}, [0, 1]);
    }
  });

  controls.forEach((control) => control.addEventListener("change", show));
  show();
})();
