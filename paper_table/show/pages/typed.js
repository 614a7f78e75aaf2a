// The explorer's own numbers: the exact engine (C++ compiled to WebAssembly, embedded
// in the page) runs in background workers made from Blob URLs of its code, since a
// file:// page may not start a worker from a path. Every figure comes from the engine;
// this glue only reads the inputs, converts times at the chosen pace and shows answers.
(function () {
  "use strict";
  const explorer = window.velloranExplorer;
  const data = explorer.data;
  const encoded = JSON.parse(document.getElementById("velloran-engine").textContent);
  const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
  const engineSource = new TextDecoder().decode(bytes);

  // The worker: answers {id, kind, settings, goals} with {id, answer}.
  function workerMain() {
    const ready = loadVelloranEngine();
    self.onmessage = (event) => {
      const {id, kind, settings, goals} = event.data;
      ready.then((engine) => {
        let answer;
        try {
          if (kind === "solve") answer = engine.solve(settings);
          else if (kind === "judge") answer = engine.judge(settings);
          else if (kind === "firstStake") answer = engine.firstStake(settings);
          else if (kind === "targetReach") answer = engine.targetReach(settings);
          else if (kind === "goals") answer = engine.solveGoals(settings, goals);
          else if (kind === "system") answer = engine.solveSystem(settings);
          else if (kind === "grid") answer = engine.grid(settings);
          else if (kind === "evening") answer = engine.solveEvening(settings);
          else if (kind === "eveningWords") answer = engine.eveningWords(settings);
          else if (kind === "spinsIn") {
            answer = engine.spinsIn(settings.minutes, settings.seconds_per_spin);
          }
          else answer = engine.solveSeries(settings);
        } catch (error) {
          answer = {error: String(error)};
        }
        self.postMessage({id, answer});
      });
    };
  }
  const workerUrl = URL.createObjectURL(new Blob(
    [engineSource, "\n;(", workerMain.toString(), ")();\n"], {type: "text/javascript"}));

  // A worker and its pending answers, asked one request after another.
  function engineWorker() {
    const worker = new Worker(workerUrl);
    const pending = new Map();
    let next = 0;
    worker.onmessage = (event) => {
      const {id, answer} = event.data;
      pending.get(id)(answer);
      pending.delete(id);
    };
    return (kind, settings, goals) => new Promise((resolve) => {
      pending.set(next, resolve);
      worker.postMessage({id: next++, kind, settings, goals});
    });
  }
  // One worker for what is typed, one for the maps and one for the systems panel: a
  // long job of one never holds up the others.
  const typedEngine = engineWorker();
  const mapEngine = engineWorker();
  const systemsEngine = engineWorker();

  // For scripts and tests: Velloran_Exact_Odds, Velloran_Exact_Series and (with
  // "system" and "bet" among the settings) Velloran_Exact_System_Odds of a settings
  // object, and the grid at a balance, as a promise.
  window.velloranSolve = (settings) => typedEngine("solve", settings);
  // Velloran_Exact_Odds_Goals of one wait: an answer (or null) per goal of `goals`.
  window.velloranGoals = (settings, goals) => mapEngine("goals", settings, goals);
  // Why every command would refuse a setting (with the table's chips and its limit of
  // spins), in the commands' words, or null: the engine's one judgement of a setting.
  window.velloranJudge = (settings) => typedEngine(
    "judge", {chips: data.chips, spin_limit: data.spin_limit, ...settings});
  // Why a base unit (or chip) cannot stake its first spin on a bet's positions, or null.
  window.velloranFirstStake = (settings) => systemsEngine("firstStake", settings);
  // A setting the commands refuse shows its refusal, never a figure.
  async function judged(settings, solve) {
    const why = await window.velloranJudge(settings);
    if (why !== null) return {error: typeof why === "string" ? why : why.error};
    return solve(settings);
  }
  window.velloranSeries = (settings) => typedEngine("series", settings);
  // The module's _exact_evening (and, with ruin_at_most, _exact_evening_bankroll) of a
  // settings object with "hours" (or "spins") and "seconds_per_spin".
  window.velloranEvening = (settings) => typedEngine("evening", settings);
  // The whole table spins that minutes at the table hold at a pace: the engine's rule.
  window.velloranSpinsIn = (minutes, seconds) => typedEngine(
    "spinsIn", {minutes, seconds_per_spin: seconds});
  window.velloranSystem = (settings) => systemsEngine("system", settings);
  // The grid's goals and max losses at a balance, as the commands have them.
  window.velloranGrid = (balance) => mapEngine("grid", Math.round(balance * 100));

  // -- the typed settings: A and B side by side -------------------------------------
  const FIELDS = ["balance", "goal", "max_loss", "base_unit", "mode", "wait", "street_limit",
                  "pace", "max_minutes"];
  const input = (side, field) => document.getElementById(`${side}-${field}`);
  const paceOf = (side) => Number(input(side, "pace").value);

  function settingsOf(side) {
    const number = (field) => {
      const text = input(side, field).value.trim();
      return text === "" ? null : Number(text);
    };
    const settings = {base_unit: number("base_unit"), balance: number("balance"),
                      goal: number("goal"), max_loss: number("max_loss"),
                      mode: input(side, "mode").value, street_limit: number("street_limit"),
                      wait: number("wait") ?? 0};
    // A session's time limit: the engine judges the minutes and turns them into whole
    // table spins at the side's pace, by the one rule the commands' --max-minutes uses.
    const minutes = input(side, "max_minutes").value.trim();
    if (minutes !== "") {
      settings.max_minutes = Number(minutes);
      settings.seconds_per_spin = paceOf(side);
    }
    return settings;
  }
  // A session's time limit as the solvers take it: the minutes at the pace, or nothing.
  const capOf = (settings) => settings.max_minutes === undefined ? {}
    : {max_minutes: settings.max_minutes, seconds_per_spin: settings.seconds_per_spin};

  const money = (x) => (x === null || x === undefined || !Number.isFinite(x)) ? "—"
    : x.toFixed(2);
  // The figures of an answer at a pace, as the advisor reads them.
  function figuresOf(answer, settings, pace) {
    if (answer.error !== undefined) return null;
    const minutes = answer.expected_table_spins * pace / 60;
    const positive = answer.final_balances.filter(([, p]) => p > 0);
    return {
      chance: answer.percentage,
      expected_profit: answer.expected_profit,
      profit_per_hour: minutes > 0 ? answer.expected_profit / (minutes / 60) : NaN,
      minutes,
      largest_loss: positive.length ? settings.balance - positive[0][0] : NaN,
      largest_stake: answer.largest_stake,
      states: answer.states,
      // Under a time limit: the chance it ends a session and the minutes by which half,
      // 90% and 99% of sessions have ended, as `velloran odds` shows them.
      time_limit: answer.time_limit === undefined ? null : 100 * answer.time_limit,
      length: answer.length_quantiles === undefined ? null
        : [50, 90, 99].map((share) => answer.length_quantiles[share] * pace / 60),
    };
  }
  const ROWS = [["chance", "chance of the goal (%)", (x) => x.toFixed(3)],
                ["expected_profit", "expected profit per session", money],
                ["profit_per_hour", "expected profit per hour", money],
                ["minutes", "minutes per session", (x) => Number.isFinite(x) ? x.toFixed(1) : "—"],
                ["largest_loss", "largest loss", money],
                ["largest_stake", "largest stake", money],
                ["states", "states of the chain", (x) => String(x)],
                ["time_limit", "chance the time ends a session (%)", (x) => x.toFixed(3)],
                ["length", "minutes by which 50/90/99% have ended",
                 (x) => x.map((m) => m.toFixed(1)).join(" / ")]];

  const latest = {a: null, b: null};   // the last answer of each side, with its settings
  const asked = {a: 0, b: 0};          // requests made, so that a late answer is dropped
  let outstanding = 0;                 // requests not answered yet: the page is solving
  const typed = document.getElementById("typed");

  function render() {
    const body = document.getElementById("typed-rows");
    body.replaceChildren();
    for (const [name, label, format] of ROWS) {
      const tr = document.createElement("tr");
      const values = ["a", "b"].map((side) => latest[side] && latest[side].figures
        ? latest[side].figures[name] : null);
      const both = values.every((v) => v !== null);
      const difference = !both ? null : Array.isArray(values[0])
        ? values[1].map((v, i) => v - values[0][i]) : values[1] - values[0];
      const cells = [label, ...values.map((v) => v === null ? "—" : format(v)),
                     both ? format(difference) : "—"];
      cells.forEach((text, i) => {
        const td = document.createElement("td");
        td.textContent = text;
        if (i === 0) td.className = "text";
        tr.appendChild(td);
      });
      tr.dataset.figure = name;
      body.appendChild(tr);
    }
    for (const side of ["a", "b"]) {
      const state = document.getElementById(`${side}-state`);
      const got = latest[side];
      state.className = got && got.answer.error !== undefined ? "refused" : "note";
      state.textContent = got === null ? "" : got.answer.error !== undefined
        ? `refused: ${got.answer.error}` : `solved in ${got.ms.toFixed(0)} ms`;
    }
    const traces = ["a", "b"].filter((side) => latest[side] && latest[side].figures)
      .map((side) => ({type: "bar", name: side.toUpperCase(),
                       x: latest[side].answer.final_balances.map(([b]) => b),
                       y: latest[side].answer.final_balances.map(([, p]) => 100 * p)}));
    Plotly.react("typed-finals", traces, {
      title: {text: "final balance of one session"}, height: 340, barmode: "group",
      margin: {t: 50, b: 50, l: 60, r: 20}, xaxis: {title: {text: "final balance"}},
      yaxis: {title: {text: "chance (%)"}}}, {displaylogo: false, displayModeBar: false});
  }

  async function solveSide(side) {
    const mine = ++asked[side];
    const settings = settingsOf(side);
    const state = document.getElementById(`${side}-state`);
    state.className = "note";
    state.textContent = "solving…";
    typed.dataset.solving = String(++outstanding);
    const started = performance.now();
    const answer = await judged(settings, window.velloranSolve);
    typed.dataset.solving = String(--outstanding);
    if (mine !== asked[side]) return;          // a newer value is being solved
    latest[side] = {answer, settings, ms: performance.now() - started,
                    figures: figuresOf(answer, settings, paceOf(side))};
    render();
  }

  for (const side of ["a", "b"]) {
    for (const field of FIELDS) {
      input(side, field).addEventListener(field === "mode" ? "change" : "input", () => {
        solveSide(side);
        if (side === "a") solveSystems(settingsOf("a"), paceOf("a"), "setting A");
      });
    }
  }
  // The default setting's own timing, as the page measured it.
  window.velloranTimings = [];
  Promise.all([solveSide("a"), solveSide("b")]).then(() => {
    window.velloranTimings.push(latest.a.ms);
  });

  // -- the systems panel: Velloran beside the classic systems -----------------------
  // The page opens on the systems of its own setting, solved where it was written; the
  // panel follows setting A as it is typed and the frontier point clicked. Rows are
  // ranked as `velloran compare` ranks them by the chance of the goal.
  const systemsChart = document.getElementById("systems");
  let systemsAsked = 0;      // panels asked for, so that a stale one stops and is dropped
  window.velloranSystemsPanel = null;   // the panel's setting and rows, once recomputed

  function systemRow(pair, answer, stake, pace) {
    if (answer.cannot_stake) return {...pair, refusal: answer.error, cannot_stake: true};
    if (answer.error !== undefined) return {...pair, refusal: answer.error};
    const minutes = answer.expected_table_spins * pace / 60;
    return {...pair, chance: answer.percentage, p_loss_limit: answer.loss_limit,
            p_table_limit: answer.table_limit, expected_profit: answer.expected_profit,
            profit_per_hour: minutes > 0 ? answer.expected_profit / (minutes / 60) : 0,
            expected_minutes: minutes, expected_spins: answer.expected_table_spins,
            largest_loss: answer.largest_loss, largest_stake: stake, states: answer.states};
  }

  function rankedRows(rows) {
    const solved = rows.filter((row) => row.refusal === undefined);
    solved.sort((x, y) => (y.chance - x.chance) || (y.expected_profit - x.expected_profit) ||
                          (x.expected_minutes - y.expected_minutes));
    return [...solved, ...rows.filter((row) => row.refusal !== undefined)];
  }

  async function solveSystems(settings, pace, name, short = name) {
    if (!systemsChart || !data.systems.length) return;
    const mine = ++systemsAsked;
    const started = performance.now();
    const state = document.getElementById("systems-state");
    systemsChart.dataset.solving = "1";
    state.className = "note";
    state.textContent = `solving the systems for ${name}…`;
    const session = {base_unit: settings.base_unit, balance: settings.balance,
                     goal: settings.goal, max_loss: settings.max_loss, mode: settings.mode,
                     street_limit: settings.street_limit, ...capOf(settings)};
    const rows = [];
    for (const pair of data.systems) {
      if (mine !== systemsAsked) return;      // a newer setting is being solved
      // Velloran waits out its losing streaks as the setting says; the classic systems
      // stake every spin.
      const wait = pair.system === "velloran" ? settings.wait ?? 0 : 0;
      // A first stake that does not fit on the bet's positions never stakes: marked so,
      // never ranked, as `velloran compare` marks it.
      const cannot = await systemsEngine("firstStake", {
        unit: session.base_unit, max_loss: session.max_loss,
        street_limit: session.street_limit, bet: pair.bet});
      if (typeof cannot === "string") {
        rows.push(systemRow(pair, {error: cannot, cannot_stake: true}, 0, pace));
        continue;
      }
      const answer = await window.velloranSystem({...session, system: pair.system,
                                                  bet: pair.bet, wait});
      let stake = answer.largest_stake;
      if (answer.error === undefined && stake === null) {
        // Velloran's Levels: its largest stake as the engine's own solve gives it.
        stake = answer.expected_spins > 0
          ? (await systemsEngine("solve", {...session, wait: 0})).largest_stake : 0;
      }
      rows.push(systemRow(pair, answer, stake, pace));
    }
    if (mine !== systemsAsked) return;
    const ranked = rankedRows(rows);
    const shown = ranked.filter((row) => row.refusal === undefined).reverse();
    Plotly.update("systems", {
      y: [shown.map((row) => row.label)], x: [shown.map((row) => row.chance)],
      customdata: [shown.map((row) => [row.expected_profit, row.profit_per_hour,
                                       row.expected_minutes, row.largest_loss,
                                       row.largest_stake])],
      "marker.color": [shown.map((row) => row.system === "velloran" ? "#000000" : "#1f77b4")]},
    {"title.text": `the systems at chip ${settings.base_unit}, ${settings.mode},<br>goal ` +
                   `${settings.goal}, max loss ${settings.max_loss}` +
                   `${settings.wait ? `, Velloran waits ${settings.wait}` : ""},<br>a spin every ` +
                   `${pace} s (${short})`}, [0]);
    const refused = ranked.filter((row) => row.refusal !== undefined);
    state.className = shown.length ? "note" : "refused";
    state.textContent = `The systems panel shows ${name}, solved in this page.` +
      refused.map((row) => ` ${row.label} ${row.cannot_stake ? "cannot stake" : "refused"}: ` +
                          `${row.refusal}`).join("");
    window.velloranSystemsPanel = {setting: name, rows: ranked, ms: performance.now() - started};
    systemsChart.dataset.setting = name;
    systemsChart.dataset.solving = "0";
  }
  explorer.onChoose((point) => solveSystems(
    {base_unit: point.chip, balance: data.written, goal: point.goal,
     max_loss: point.max_loss, mode: point.mode, street_limit: data.street_limit,
     wait: point.wait ?? 0,
     ...(data.max_spins === null || data.max_spins === undefined
       ? {} : {max_spins: data.max_spins})},
    data.paces[Number(document.getElementById("pace").value)], point.label,
    "the frontier point"));

  // -- the bankroll: the series of sessions of setting A, or an evening of them --------
  async function solveBankroll() {
    const out = document.getElementById("bankroll-answer");
    const a = settingsOf("a");
    const number = (id) => {
      const text = document.getElementById(id).value.trim();
      return text === "" ? null : Number(text);
    };
    const settings = {...a, bankroll: number("own-bankroll"), sessions: number("own-sessions"),
                      target: number("own-target")};
    delete settings.balance;
    const hours = number("own-hours");
    out.className = "note";
    out.textContent = "solving…";
    if (hours !== null) {
      // An evening, as `velloran bankroll --hours` answers it.
      if (settings.sessions !== null) {
        out.className = "refused";
        out.textContent = "refused: give hours or sessions, not both: an evening ends when " +
          "its time runs out";
        return;
      }
      const ruinAtMost = number("own-ruin") ?? 5;
      const pace = paceOf("a");
      const answer = await judged(settings, (s) => window.velloranEvening(
        {...s, hours, seconds_per_spin: pace, ruin_at_most: ruinAtMost / 100}));
      if (answer.error !== undefined) {
        out.className = "refused";
        out.textContent = `refused: ${answer.error}`;
        return;
      }
      // The command's own lines, written by the engine: amounts as the host shows them.
      const words = await typedEngine("eveningWords", {
        hours, bankroll: settings.bankroll,
        target: settings.target === null ? null : String(settings.target),
        ruin: answer.ruin, target_chance: answer.target ?? 0,
        expected_final: answer.expected_final, expected_sessions: answer.expected_sessions,
        expected_hours: answer.expected_table_spins * pace / 3600,
        needed: String(answer.bankroll_for_ruin.bankroll / 100),
        needed_ruin: answer.bankroll_for_ruin.p_ruin, ruin_at_most: ruinAtMost,
        currency: data.currency ?? "USD"});
      out.textContent = words.join("\n");
      out.dataset.answer = JSON.stringify(answer);
      return;
    }
    const answer = await judged(settings, window.velloranSeries);
    if (answer.error !== undefined) {
      out.className = "refused";
      out.textContent = `refused: ${answer.error}`;
      return;
    }
    // A target the sessions cannot reach says so, as bankroll says it.
    const reach = answer.target === null ? null : await typedEngine("targetReach", settings);
    const unreachable = typeof reach === "string" ? reach : null;
    out.textContent = `ruin ${(100 * answer.ruin).toFixed(3)}%` +
      (answer.target === null ? ""
        : unreachable ? `, the target ${settings.target} cannot be reached: ${unreachable}`
          : `, target reached ${(100 * answer.target).toFixed(3)}%`) +
      `, expected final bankroll ${money(answer.expected_final)}, expected sessions ` +
      `${answer.expected_sessions.toFixed(1)}, expected hours ` +
      `${(answer.expected_table_spins * paceOf("a") / 3600).toFixed(1)}`;
  }
  for (const id of ["own-bankroll", "own-sessions", "own-target", "own-hours", "own-ruin"]) {
    document.getElementById(id).addEventListener("input", solveBankroll);
  }
  document.getElementById("own-solve").addEventListener("click", solveBankroll);

  // -- the maps for A's balance, recomputed in the map worker ------------------------
  const cents = (x) => Math.round(x * 100);

  async function recomputeMaps() {
    const button = document.getElementById("recompute");
    const progress = document.getElementById("map-progress");
    const a = settingsOf("a");
    const balance = a.balance;
    // The commands' grid, from the engine: goals of 5% to 100%, max losses of 10% to 100%.
    const grid = await mapEngine("grid", cents(balance));
    if (grid.error !== undefined) {
      progress.textContent = grid.error;
      return;
    }
    const goals = grid.goals, losses = grid.max_losses;
    const streetLimit = a.street_limit;
    const jobs = [];
    for (const chip of data.chips) {
      for (const mode of data.modes) {
        for (const wait of data.waits) {
          for (const maxLoss of losses) jobs.push({chip, mode, wait, maxLoss});
        }
      }
    }
    button.disabled = true;
    let done = 0;
    progress.textContent = `solving: 0 of ${jobs.length} chains`;
    const cells = [];
    await Promise.all(jobs.map(async ({chip, mode, wait, maxLoss}) => {
      const settings = {base_unit: chip, balance, goal: goals[goals.length - 1],
                        max_loss: maxLoss, mode, street_limit: streetLimit, wait, ...capOf(a)};
      // A chip that cannot stake its first spin is refused in the engine's words.
      const stake = await mapEngine("firstStake", {unit: chip, max_loss: maxLoss,
                                                   street_limit: streetLimit, name: "chip"});
      const why = typeof stake === "string" ? stake : null;
      // Every goal of a chain in one solve, under a time limit too.
      let answers = why ? null : await mapEngine("goals", settings, goals);
      for (let g = 0; g < goals.length; ++g) {
        const cell = {chip, mode, wait, goal: goals[g], max_loss: maxLoss, refusal: why};
        let answer = why ? null : (answers.error !== undefined ? answers : answers[g]);
        if (!why && (answer === null || answer.error !== undefined)) {
          answer = await mapEngine("solve", {...settings, goal: goals[g]});
        }
        if (!why && answer.error !== undefined) cell.refusal = answer.error;
        if (cell.refusal === null) {
          const positive = answer.final_balances.filter(([, p]) => p > 0);
          Object.assign(cell, {
            chance: answer.percentage, p_loss_limit: answer.loss_limit,
            p_table_limit: answer.table_limit, p_endless: answer.endless,
            expected_profit: answer.expected_profit,
            expected_staked_spins: answer.expected_spins,
            expected_table_spins: answer.expected_table_spins,
            largest_loss: Math.round((balance - positive[0][0]) * 100) / 100,
            largest_stake: answer.largest_stake, states: answer.states,
            minutes: data.paces.map((pace) => answer.expected_table_spins * pace / 60),
            profit_per_hour: data.paces.map((pace) => {
              const hours = answer.expected_table_spins * pace / 3600;
              return hours > 0 ? answer.expected_profit / hours : null;
            })});
        }
        cells.push(cell);
      }
      ++done;
      progress.textContent = `solving: ${done} of ${jobs.length} chains`;
    }));
    explorer.replaceGrid({balance, goals, max_losses: losses, cells});
    progress.textContent = `maps recomputed for a balance of ${balance}: ${jobs.length} chains ` +
      `(the frontier and the bankroll panel still show the page's own balance, ${data.written})`;
    button.disabled = false;
  }
  document.getElementById("recompute").addEventListener("click", recomputeMaps);
  document.getElementById("engine-state").textContent =
    "Computed in this page by the exact engine (WebAssembly), offline.";
})();
