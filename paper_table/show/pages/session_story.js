// The run report's session story: one session's balance over its table spins beside
// what happened at the spin in hand (the counter that chose the streets, the streets
// and their numbers, the stake, the level, won or lost), stepped spin by spin.
(function () {
  const data = JSON.parse(document.getElementById("story-data").textContent);
  const pick = document.getElementById("story-session");
  const slider = document.getElementById("story-spin");
  const chart = document.getElementById("story-chart");
  const detail = document.getElementById("story-detail");
  const columns = data.columns;
  const at = (row, name) => row[columns.indexOf(name)];
  const escape = (value) => String(value).replace(/[&<>"]/g, (c) => ({
    "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;"}[c]));
  let session = null;

  function draw() {
    session = data.sessions[Number(pick.value)];
    const rows = session.rows;
    const x = [0, ...rows.map((row) => Number(at(row, "table_spin")))];
    const y = [data.start, ...rows.map((row) => Number(at(row, "balance")))];
    const staked = rows.filter((row) => at(row, "phase") === "staked");
    const traces = [
      {x, y, mode: "lines", line: {color: "#1f77b4", shape: "hv"}, name: "balance",
       hovertemplate: "table spin %{x}: %{y:.2f}<extra></extra>"},
      {x: staked.map((row) => Number(at(row, "table_spin"))),
       y: staked.map((row) => Number(at(row, "balance"))), mode: "markers",
       marker: {size: 6, color: staked.map((row) =>
         at(row, "outcome") === "won" ? "#2ca02c" : "#d62728")},
       name: "staked spins (green won, red lost)", hoverinfo: "skip"},
      {x: [x[1]], y: [y[1]], mode: "markers", name: "the spin shown",
       marker: {size: 14, color: "rgba(0,0,0,0)", line: {color: "black", width: 2}},
       hoverinfo: "skip"}];
    const layout = {
      height: 420, margin: {l: 60, r: 20, t: 40, b: 50},
      title: {text: `${escape(session.name)}: balance over the table's spins`},
      xaxis: {title: {text: "table spin"}},
      yaxis: {title: {text: `balance (${escape(data.currency)})`}},
      legend: {orientation: "h", y: -0.2}};
    Plotly.react(chart, traces, layout, {displaylogo: false, displayModeBar: false});
    slider.max = rows.length;
    slider.value = 1;
    show();
  }

  function show() {
    const rows = session.rows;
    const index = Math.min(Math.max(Number(slider.value), 1), rows.length) - 1;
    const row = rows[index];
    const spin = Number(at(row, "table_spin"));
    Plotly.restyle(chart, {x: [[spin]], y: [[Number(at(row, "balance"))]]}, [2]);
    const chosen = String(at(row, "streets")).split(" ").map(Number);
    const counter = String(at(row, "counter")).split(" ").map(Number);
    const numbers = String(at(row, "numbers")).split(" ");
    const cells = counter.map((count, street) => {
      const mark = chosen.includes(street) ? ' class="chosen"' : "";
      return `<td${mark}>${count}</td>`;
    }).join("");
    const staked = at(row, "phase") === "staked";
    const bet = staked
      ? `staked ${escape(at(row, "stake"))} (${escape(at(row, "stake_per_street"))} on each ` +
        `street), Level ${escape(at(row, "level"))}: <strong>${escape(at(row, "outcome"))}` +
        "</strong>"
      : `no stake: waiting for a losing streak; the streets ${escape(at(row, "outcome"))}`;
    detail.innerHTML =
      `<p><strong>table spin ${escape(spin)}</strong> of ${rows.length}` +
      (session.cut ? ` (the first ${rows.length} of ${session.spins})` : "") +
      `: result <strong>${escape(at(row, "result"))}</strong></p>` +
      `<p>${bet}; balance ${escape(at(row, "balance"))} ${escape(data.currency)}</p>` +
      `<p>streets in force: ${escape(at(row, "streets"))}<br>numbers: ` +
      `${escape(numbers.join(", "))}</p>` +
      "<p>why: the eight streets credited most recently, by the counter before this spin " +
      "(spins since each street was last credited; chosen ones shaded):</p>" +
      '<table class="counter"><tr><th>street</th>' +
      counter.map((_, street) => `<th>${street}</th>`).join("") + "</tr>" +
      `<tr><th>spins since</th>${cells}</tr></table>`;
  }

  function step(by) {
    slider.value = Number(slider.value) + by;
    show();
  }

  pick.addEventListener("change", draw);
  slider.addEventListener("input", show);
  document.getElementById("story-back").addEventListener("click", () => step(-1));
  document.getElementById("story-next").addEventListener("click", () => step(1));
  draw();
})();
