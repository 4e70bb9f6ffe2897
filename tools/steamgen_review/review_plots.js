// Draws the review's day and trend pages with dygraphs from the data scripts
// beside them (reviewDay, reviewTrend). Zoom: drag across a chart (all
// charts of the page follow), double-click to zoom out, or the range
// selector under each steam generator. The location's hash sets the view,
// so that a link can open a day at the minute of an alarm onset:
//   #from=10:05:00&to=10:08:00          the time window of every chart
//   &sg=3&quantity=squeezing&at=10:06:20 the cursor on that chart at that
//                                        time (the window centred on it
//                                        when none is given), its steam
//                                        generator's charts first
// On the trend page, #sg=3 puts that steam generator's charts first.
// What the cursor reads is written into <output id="cursor"> as well, and
// every chart's element carries what it shows (data-painted: coloured
// pixels of its canvas; data-onsets-in-view: the alarm onsets within its
// window), for a person's tools and for the browser test.
'use strict';
(function () {
  var QUANTITIES = ['lateral', 'squeezing', 'rotation'];
  var UNITS = ['mm', 'mm', 'rad'];
  var ROW_COLOURS = ['#64b5f6', '#bf360c'];
  var ROW_WIDTHS = [4.5, 1.4];
  var ONSET = '#d50000';
  var LIMIT = '#b71c1c';
  var RUN = '#37474f';
  var WARMUP = 'rgba(129, 212, 250, 0.30)';
  var NO_RESULT = 'rgba(160, 160, 160, 0.35)';
  var FLAGGED = 'rgba(255, 213, 79, 0.40)';
  var ALARM = 'rgba(229, 57, 53, 0.16)';
  var ALARM_DAY = 'rgba(239, 83, 80, 0.22)';
  var CREEP = '#ef6c00';
  var DAY_MS = 86400000;

  function pad(n) { return (n < 10 ? '0' : '') + n; }
  // "10:06:20" for a second of the day, with the fraction when it has one.
  function clock(second) {
    var whole = Math.floor(second + 1e-9);
    var text = pad(Math.floor(whole / 3600)) + ':' + pad(Math.floor(whole % 3600 / 60)) + ':' + pad(whole % 60);
    var fraction = Math.round((second - whole) * 1000);
    return fraction > 0 ? text + '.' + String(1000 + fraction).substring(1).replace(/0+$/, '') : text;
  }
  function parseClock(text) {
    var m = /^(\d{1,2}):(\d{2})(?::(\d{2}(?:\.\d+)?))?$/.exec(text || '');
    return m ? 3600 * Number(m[1]) + 60 * Number(m[2]) + (m[3] ? Number(m[3]) : 0) : NaN;
  }
  function number(value, q) {
    if (value === null || isNaN(value)) { return 'no value'; }
    return (q === 2 ? value.toFixed(6) : String(Number(value.toPrecision(6)))) + ' ' + UNITS[q];
  }
  // A y-axis label in plain decimals: 0.003, not 3.00e-3.
  function axisNumber(value) {
    return String(Number(value.toPrecision(4)));
  }
  function element(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) { e.className = cls; }
    if (text) { e.textContent = text; }
    return e;
  }
  function hashParams() {
    var params = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (pair) {
      var i = pair.indexOf('=');
      if (i > 0) { params[decodeURIComponent(pair.substring(0, i))] = decodeURIComponent(pair.substring(i + 1)); }
    });
    return params;
  }
  function warn(text) {
    var host = document.getElementById('charts');
    var note = element('p', 'warning plots-missing', text);
    host.parentNode.insertBefore(note, host);
  }
  function libraryMissing() {
    if (typeof Dygraph === 'undefined') {
      warn('No plots: the plotting library dygraph.min.js beside this page could not be loaded.');
      return true;
    }
    return false;
  }

  // Ticks on the clock: the coarsest step that leaves room for its labels.
  var STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600];
  function clockTicker(min, max, pixels) {
    var step = STEPS[STEPS.length - 1];
    for (var i = 0; i < STEPS.length; i++) {
      if ((max - min) / STEPS[i] <= pixels / 80) { step = STEPS[i]; break; }
    }
    var ticks = [];
    for (var t = Math.ceil(min / step) * step; t <= max; t += step) {
      ticks.push({v: t, label: step < 60 ? clock(t) : clock(t).substring(0, 5)});
    }
    return ticks;
  }

  // Ticks at the noon of days (where their bands stand), named by date; a
  // day, week or four weeks apart as room allows.
  function dayTicker(min, max, pixels) {
    var days = (max - min) / DAY_MS;
    var step = [1, 2, 7, 14, 28, 56].filter(function (d) { return days / d <= pixels / 60; })[0] || 91;
    var ticks = [];
    var first = Math.ceil((min - DAY_MS / 2) / DAY_MS);
    for (var d = first; d * DAY_MS + DAY_MS / 2 <= max; d++) {
      if (d % step === 0) {
        ticks.push({v: d * DAY_MS + DAY_MS / 2, label: dateOf(d * DAY_MS).substring(5)});
      }
    }
    return ticks;
  }
  function dateOf(ms) {
    return new Date(ms).toISOString().substring(0, 10);
  }

  // Coloured pixels of the chart's canvas: a chart that drew nothing has
  // none beyond its axes.
  function painted(g) {
    var canvas = g.hidden_;
    var ctx = canvas.getContext('2d');
    var pixels = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    var count = 0;
    for (var i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] > 0 && !(pixels[i] === pixels[i + 1] && pixels[i + 1] === pixels[i + 2])) { count++; }
    }
    return count;
  }

  function shade(ctx, area, g, first, last, colour) {
    var a = Math.max(g.toDomXCoord(first), area.x);
    var b = Math.min(g.toDomXCoord(last), area.x + area.w);
    if (b >= a) {
      ctx.fillStyle = colour;
      ctx.fillRect(a, area.y, Math.max(b - a, 1), area.h);
    }
  }
  function vertical(ctx, area, x, colour, dash) {
    if (x < area.x || x > area.x + area.w) { return false; }
    ctx.save();
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1.2;
    ctx.setLineDash(dash);
    ctx.beginPath();
    ctx.moveTo(x, area.y);
    ctx.lineTo(x, area.y + area.h);
    ctx.stroke();
    ctx.restore();
    return true;
  }
  function text(ctx, content, x, y, colour, align) {
    ctx.save();
    ctx.font = '12px sans-serif';
    ctx.fillStyle = colour;
    ctx.textAlign = align || 'left';
    ctx.fillText(content, x, y);
    ctx.restore();
  }
  // The limits inside the range as dashed lines, those outside it named at
  // the edge they lie beyond.
  function limits(ctx, area, g, panel) {
    ctx.save();
    ctx.strokeStyle = LIMIT;
    ctx.lineWidth = 1.5;
    ctx.setLineDash([6, 4]);
    panel.limits.forEach(function (limit) {
      if (limit >= panel.range[0] && limit <= panel.range[1]) {
        var y = g.toDomYCoord(limit);
        ctx.beginPath();
        ctx.moveTo(area.x, y);
        ctx.lineTo(area.x + area.w, y);
        ctx.stroke();
      }
    });
    ctx.restore();
    panel.edges.forEach(function (edge) {
      text(ctx, edge[0], area.x + area.w - 6, area.y + (1 - edge[1]) * area.h + 4, LIMIT, 'right');
    });
  }

  function legendOf(q, labels) {
    return function (data) {
      if (data.x === undefined || data.x === null) {
        return labels;
      }
      var parts = data.series.filter(function (s) { return s.y !== undefined && s.y !== null && !isNaN(s.y); })
        .map(function (s) { return '<span style="color:' + s.color + '">' + s.label + '</span> ' + number(s.y, q); });
      return '<b>' + data.xHTML + '</b> ' + (parts.length ? parts.join(', ') : 'no value');
    };
  }

  // A chart's element (id: idPrefix + "3-squeezing"), its legend above its
  // graph, at the end of host.
  function chartBox(host, idPrefix, n, q) {
    var box = element('div', 'chart');
    box.id = idPrefix + n + '-' + QUANTITIES[q];
    box.setAttribute('data-sg', n);
    box.setAttribute('data-quantity', QUANTITIES[q]);
    var legend = element('div', 'legend');
    var graph = element('div', 'graph');
    box.appendChild(legend);
    box.appendChild(graph);
    host.appendChild(box);
    return {box: box, legend: legend, graph: graph};
  }

  // A section per steam generator in #charts, with its three charts made by
  // chart(sg, n, q, section); all zoom together.
  function drawSteamgens(sgs, chart) {
    var host = document.getElementById('charts');
    var charts = [];
    sgs.forEach(function (sg, i) {
      var section = element('section', 'steamgen');
      section.id = 'sg' + (i + 1);
      section.appendChild(element('h3', null, 'SG ' + (i + 1)));
      host.appendChild(section);
      for (var q = 0; q < 3; q++) { charts.push(chart(sg, i + 1, q, section)); }
    });
    synchronise(charts);
    return charts;
  }

  function synchronise(charts) {
    if (charts.length > 1 && Dygraph.synchronize) {
      Dygraph.synchronize(charts.map(function (c) { return c.g; }), {zoom: true, selection: false, range: false});
    }
  }

  // ---------------------------------------------------------------- day page
  // A minute without a value is NaN, which breaks the line; null (the rows'
  // values at an onset's second, the onset's at a minute) is passed over,
  // and the line runs on through an onset.
  function gap(value) { return value === null ? NaN : value; }
  function dayPanelData(sg, q) {
    var rows = sg.rows.map(function (r) { return [r[0], gap(r[1 + q]), gap(r[4 + q]), null]; });
    sg.episodes.forEach(function (e) {
      if (e[0] === q) { rows.push([e[2], null, null, e[3]]); }
    });
    rows.sort(function (a, b) { return a[0] - b[0]; });
    if (rows.length === 0) { rows.push([0, null, null, null]); }
    return rows;
  }

  function dayUnderlay(day, sg, q) {
    var panel = sg.panels[q];
    return function (ctx, area, g) {
      day.warmups.forEach(function (s) { shade(ctx, area, g, s[0], s[1], WARMUP); });
      day.noPlot.forEach(function (s) { shade(ctx, area, g, s[0], s[1], NO_RESULT); });
      sg.missing.forEach(function (s) { shade(ctx, area, g, s[0], s[1], NO_RESULT); });
      sg.flagged.forEach(function (s) { shade(ctx, area, g, s[1], s[2], FLAGGED); });
      sg.episodes.forEach(function (e) {
        if (e[0] === q) { shade(ctx, area, g, e[2], e[4] === null ? day.to : e[4], ALARM); }
      });
      limits(ctx, area, g, panel);
      var labelEnd = -Infinity;
      var line = 0;
      function mark(second, label, colour, dash) {
        var x = g.toDomXCoord(second);
        if (vertical(ctx, area, x, colour, dash)) {
          line = x > labelEnd ? 0 : line + 1;
          text(ctx, label, x + 3, area.y + 13 + 14 * (line % 3), colour);
          labelEnd = Math.max(labelEnd, x + 7 * label.length);
        }
      }
      day.marks.forEach(function (m) { mark(m[0], m[1], RUN, [4, 3]); });
      sg.episodes.forEach(function (e) {
        if (e[0] === q) { mark(e[2], 'row ' + e[1] + ' ' + e[5], ONSET, [2, 3]); }
      });
    };
  }

  function onsetsInView(sg, q, g) {
    var range = g.xAxisRange();
    return sg.episodes.filter(function (e) {
      return e[0] === q && e[2] >= range[0] && e[2] <= range[1];
    }).map(function (e) { return e[5] + ' row ' + e[1]; }).join('; ');
  }

  function dayChart(day, sg, n, q, host) {
    var parts = chartBox(host, 'sg', n, q);
    var box = parts.box;
    var legend = parts.legend;
    var graph = parts.graph;
    var panel = sg.panels[q];
    var labels = '<span style="color:' + ROW_COLOURS[0] + '">\u2501 row 0</span> ' +
      '<span style="color:' + ROW_COLOURS[1] + '">\u2501 row 1</span> ' +
      '<span style="color:' + ONSET + '">\u25cf alarm onset</span> ' +
      '<span style="color:' + LIMIT + '">- - ' + panel.title + '</span>';
    var chart = {box: box, sg: sg, n: n, q: q};
    chart.g = new Dygraph(graph, dayPanelData(sg, q), {
      labels: ['time', 'row 0', 'row 1', 'alarm onset'],
      colors: [ROW_COLOURS[0], ROW_COLOURS[1], ONSET],
      series: {
        'row 0': {strokeWidth: ROW_WIDTHS[0]},
        'row 1': {strokeWidth: ROW_WIDTHS[1]},
        'alarm onset': {strokeWidth: 0, drawPoints: true, pointSize: 4, highlightCircleSize: 6},
      },
      connectSeparatedPoints: true,
      dateWindow: [day.from, day.to],
      valueRange: panel.range,
      ylabel: day.quantities[q],
      xlabel: q === 2 ? 'time of day (' + day.date + ')' : null,
      height: q === 2 ? 250 : 190,
      showRangeSelector: q === 2,
      rangeSelectorHeight: 28,
      legend: 'always',
      labelsDiv: legend,
      legendFormatter: legendOf(q, labels),
      axes: {
        x: {ticker: clockTicker, valueFormatter: clock, axisLabelFormatter: function (v) { return clock(v); }},
        y: {axisLabelWidth: 70, valueFormatter: function (v) { return number(v, q); }, axisLabelFormatter: axisNumber},
      },
      underlayCallback: dayUnderlay(day, sg, q),
      highlightCallback: function (event, x, points) {
        var out = document.getElementById('cursor');
        var values = points.filter(function (p) { return p.yval !== null && !isNaN(p.yval); })
          .map(function (p) { return p.name + ' ' + number(p.yval, q); });
        out.setAttribute('data-sg', n);
        out.setAttribute('data-quantity', QUANTITIES[q]);
        out.setAttribute('data-time', clock(x));
        out.setAttribute('data-values', values.join('; '));
        out.textContent = 'SG ' + n + ' ' + QUANTITIES[q] + ' at ' + clock(x) + ': ' +
          (values.length ? values.join(', ') : 'no value');
      },
      drawCallback: function (g) {
        var range = g.xAxisRange();
        box.setAttribute('data-window', clock(range[0]) + '-' + clock(range[1]));
        box.setAttribute('data-onsets-in-view', onsetsInView(sg, q, g));
        box.setAttribute('data-painted', painted(g));
      },
    });
    return chart;
  }

  function applyDayHash(charts, day) {
    var params = hashParams();
    var at = parseClock(params.at);
    var from = parseClock(params.from);
    var to = parseClock(params.to);
    if (isNaN(from) || isNaN(to)) {
      if (isNaN(at)) { return; }
      from = at - 300;
      to = at + 300;
    }
    charts.forEach(function (c) { c.g.updateOptions({dateWindow: [from, to]}); });
    document.body.setAttribute('data-view', clock(from) + '-' + clock(to));
    if (isNaN(at)) { return; }
    var chart = charts.filter(function (c) {
      return String(c.n) === params.sg && QUANTITIES[c.q] === params.quantity;
    })[0];
    if (!chart) { return; }
    // Its steam generator first among the charts, right under the episode
    // table with the link: in view without scrolling.
    var section = chart.box.parentNode;
    section.parentNode.insertBefore(section, section.parentNode.firstChild);
    // The cursor moved there as a person's mouse would: dygraphs finds the
    // nearest point and calls the chart's highlight callback.
    var area = chart.g.getArea();
    var rect = chart.g.graphDiv.getBoundingClientRect();
    var x = rect.left + chart.g.toDomXCoord(at);
    var y = rect.top + area.y + area.h / 2;
    chart.g.mouseEventElement_.dispatchEvent(new MouseEvent('mousemove', {
      bubbles: true, cancelable: true, clientX: x, clientY: y, screenX: x, screenY: y, view: window,
    }));
  }

  window.reviewDay = function (day) {
    if (libraryMissing()) { return; }
    var charts = drawSteamgens(day.sgs, function (sg, n, q, section) { return dayChart(day, sg, n, q, section); });
    applyDayHash(charts, day);
    window.addEventListener('hashchange', function () { applyDayHash(charts, day); });
    document.body.setAttribute('data-charts', String(charts.length));
  };

  // -------------------------------------------------------------- trend page
  // x of a day: the noon of its date in UTC milliseconds; the axis shows
  // dates only, so no zone enters.
  function bandPlotter(row, mins) {
    return function (e) {
      var ctx = e.drawingContext;
      var g = e.dygraph;
      var shift = (row === 0 ? -0.2 : 0.2) * DAY_MS;
      var width = Math.max(2, g.toDomXCoord(0.36 * DAY_MS) - g.toDomXCoord(0));
      ctx.fillStyle = e.color;
      e.points.forEach(function (p) {
        var low = mins[p.idx];
        if (p.yval === null || isNaN(p.yval) || low === null) { return; }
        var x = g.toDomXCoord(p.xval + shift) - width / 2;
        var top = p.canvasy;
        var bottom = g.toDomYCoord(low);
        ctx.fillRect(x, top, width, Math.max(bottom - top, 1.5));
      });
    };
  }

  function trendChart(trend, sg, n, q, host) {
    var parts = chartBox(host, 'trend-sg', n, q);
    var box = parts.box;
    var legend = parts.legend;
    var graph = parts.graph;
    var panel = sg.panels[q];
    var mins = [[], []];
    var data = trend.days.map(function (d, i) {
      var v = sg.values[i];
      mins[0].push(v[2 * q]);
      mins[1].push(v[6 + 2 * q]);
      return [new Date(d[2]), v[2 * q + 1], v[6 + 2 * q + 1]];
    });
    var labels = '<span style="color:' + ROW_COLOURS[0] + '">\u2588 row 0</span> ' +
      '<span style="color:' + ROW_COLOURS[1] + '">\u2588 row 1</span> (each day from its lowest to its highest ' +
      'value) <span style="color:' + LIMIT + '">- - ' + panel.title + '</span>';
    var dayOf = function (x) { return Math.round((x - trend.days[0][2]) / DAY_MS); };
    return {box: box, n: n, q: q, g: new Dygraph(graph, data, {
      labels: ['day', 'row 0', 'row 1'],
      colors: [ROW_COLOURS[0], ROW_COLOURS[1]],
      series: {'row 0': {plotter: bandPlotter(0, mins[0])}, 'row 1': {plotter: bandPlotter(1, mins[1])}},
      labelsUTC: true,
      dateWindow: [trend.days[0][2] - DAY_MS / 2, trend.days[trend.days.length - 1][2] + DAY_MS / 2],
      valueRange: panel.range,
      ylabel: trend.quantities[q],
      xlabel: q === 2 ? 'plant day' : null,
      height: q === 2 ? 250 : 190,
      showRangeSelector: q === 2,
      rangeSelectorHeight: 28,
      legend: 'always',
      labelsDiv: legend,
      legendFormatter: function (d) {
        if (d.x === undefined || d.x === null) { return labels; }
        var i = dayOf(d.x);
        var parts = [0, 1].map(function (row) {
          var low = mins[row][i];
          var high = data[i][1 + row];
          return '<span style="color:' + ROW_COLOURS[row] + '">row ' + row + '</span> ' +
            (low === null ? 'no value' : number(low, q) + ' to ' + number(high, q));
        });
        return '<b>' + trend.days[i][0] + '</b> ' + parts.join(', ') + ' (click: the day\u2019s page)';
      },
      axes: {
        x: {ticker: dayTicker, valueFormatter: function (v) { return dateOf(v); }},
        y: {axisLabelWidth: 70, valueFormatter: function (v) { return number(v, q); }, axisLabelFormatter: axisNumber},
      },
      clickCallback: function (event, x) {
        var day = trend.days[dayOf(x)];
        if (day) { location.href = day[1] + '.html'; }
      },
      underlayCallback: function (ctx, area, g) {
        trend.days.forEach(function (d, i) {
          var alarm = sg.alarmDays[q].indexOf(i) >= 0;
          if (alarm || sg.noResultDays.indexOf(i) >= 0) {
            shade(ctx, area, g, d[2] - DAY_MS / 2, d[2] + DAY_MS / 2, alarm ? ALARM_DAY : NO_RESULT);
          }
          if (trend.restartDays.indexOf(i) >= 0) {
            text(ctx, '\u25b2', g.toDomXCoord(d[2]), area.y + area.h - 4, RUN, 'center');
          }
        });
        limits(ctx, area, g, panel);
        sg.creeps.forEach(function (c) {
          if (c[0] !== q) { return; }
          var x = g.toDomXCoord(c[1]);
          if (vertical(ctx, area, x, CREEP, [6, 4])) {
            text(ctx, c[2], x + 3, area.y + 13, CREEP);
          }
        });
      },
      drawCallback: function (g) {
        box.setAttribute('data-painted', painted(g));
        var creeps = sg.creeps.filter(function (c) { return c[0] === q; }).map(function (c) { return c[2]; });
        box.setAttribute('data-creeps', creeps.join('; '));
      },
    })};
  }

  window.reviewTrend = function (trend) {
    if (libraryMissing() || trend.days.length === 0) { return; }
    var charts = drawSteamgens(trend.sgs, function (sg, n, q, section) {
      return trendChart(trend, sg, n, q, section);
    });
    var first = document.getElementById('sg' + hashParams().sg);
    if (first) { first.parentNode.insertBefore(first, first.parentNode.firstChild); }
    document.body.setAttribute('data-charts', String(charts.length));
  };
})();
