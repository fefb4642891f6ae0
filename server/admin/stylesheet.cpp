#include "server/admin/page_layout.h"

namespace quorvel::admin {

// The skin's palette on a light reading ground: the dark red of the program's window for the header, its
// lamp green and red for succeeded and failed, its amber for the active choice.
std::string_view stylesheet() {
    return R"css(:root {
  --ground: #F4F3F1; --card: #FFFFFF; --edge: #DCDAD6; --rule: #ECEAE6; --ink: #2B1A1C; --muted: #6B6468;
  --red-top: #6B1219; --red-low: #4A0C12; --red-deep: #2B0609; --amber: #F2A93B;
  --ok: #2EB872; --fail: #D7263D; --s3: #4F6D8F; --s4: #8E5BA6; --bar: #9C2A33;
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0; background: var(--ground); color: var(--ink);
  font: 14px/1.45 "DejaVu Sans", "Liberation Sans", system-ui, sans-serif; }
a { color: #8A1F29; }
a:focus-visible, button:focus-visible, input:focus-visible { outline: 2px solid var(--amber); outline-offset: 2px; }
.top { background: linear-gradient(var(--red-top), var(--red-low)); border-bottom: 1px solid var(--red-deep);
  box-shadow: inset 0 1px 0 rgba(201, 106, 111, .35); color: #fff; }
.top .bar { max-width: 1240px; margin: 0 auto; padding: 0 24px; min-height: 56px; display: flex;
  align-items: center; gap: 20px; }
.brand { color: #fff; font-weight: bold; font-size: 17px; text-decoration: none; white-space: nowrap;
  display: inline-flex; align-items: center; gap: 8px; }
.brand span { font-weight: normal; color: rgb(207, 206, 221); }
.brand .mark { width: 14px; height: 14px; border-radius: 50%;
  background: radial-gradient(circle at 35% 30%, #FFF3C4, var(--amber) 55%, #B9761A); }
nav { display: flex; gap: 4px; flex: 1; }
nav a { color: rgb(207, 206, 221); text-decoration: none; padding: 7px 12px; border-radius: 6px; white-space: nowrap; }
nav a:hover { color: #fff; background: rgba(255, 255, 255, .08); }
nav a[aria-current="page"] { color: #fff; background: rgba(255, 255, 255, .12); box-shadow: inset 0 -2px 0 var(--amber); }
.logout { margin: 0; }
.logout button { background: transparent; color: #fff; border: 1px solid rgba(255, 255, 255, .4); border-radius: 6px;
  padding: 6px 12px; font: inherit; cursor: pointer; }
.logout button:hover { background: rgba(255, 255, 255, .1); }
main { max-width: 1240px; margin: 0 auto; padding: 20px 24px 8px; }
.title-row { display: flex; flex-wrap: wrap; align-items: center; justify-content: space-between; gap: 12px; }
h1 { font-size: 24px; margin: 4px 0; color: var(--red-low); }
h2 { font-size: 17px; margin: 0; }
.find { display: flex; align-items: center; gap: 10px; margin: 12px 0 0; }
.find label { color: var(--muted); display: inline-flex; align-items: center; gap: 6px; }
.find input { font: inherit; width: 9em; padding: 5px 8px; border: 1px solid var(--edge); border-radius: 6px; }
.find button { font: inherit; color: var(--red-low); background: #fff; border: 1px solid var(--edge);
  border-radius: 6px; padding: 5px 14px; cursor: pointer; }
.find button:hover { background: var(--ground); }
.dates { display: flex; flex-wrap: wrap; align-items: center; gap: 10px; margin: 0; }
.dates label { color: var(--muted); display: inline-flex; align-items: center; gap: 6px; }
input[type=date], input[type=password] { font: inherit; color: var(--ink); padding: 5px 8px;
  border: 1px solid var(--edge); border-radius: 6px; background: #fff; }
.dates button, .login-box button { font: inherit; font-weight: bold; color: var(--red-deep); background: var(--amber);
  border: 1px solid #C9862A; border-radius: 6px; padding: 6px 16px; cursor: pointer; }
.dates button:hover, .login-box button:hover { background: #F6BA5F; }
.message { background: #FFF4E0; border-left: 4px solid var(--amber); padding: 8px 12px; margin: 12px 0; }
.figures { display: grid; grid-template-columns: repeat(auto-fill, minmax(170px, 1fr)); gap: 12px; margin: 16px 0; }
.figures div { background: var(--card); border: 1px solid var(--edge); border-radius: 6px; padding: 12px 14px; }
.figures dt { color: var(--muted); font-size: 12px; }
.figures dd { margin: 2px 0 0; font-size: 24px; font-weight: bold; color: var(--red-low);
  font-variant-numeric: tabular-nums; overflow-wrap: anywhere; }
.figures dd.long { font-size: 17px; padding-top: 6px; }
.figures dd.detail { font-size: 12px; font-weight: normal; color: var(--muted); }
.block { background: var(--card); border: 1px solid var(--edge); border-radius: 6px; padding: 14px 18px 16px;
  margin: 16px 0; }
.block-head { display: flex; align-items: baseline; justify-content: space-between; gap: 12px; }
.csv { font-size: 12px; color: var(--red-low); text-decoration: none; border: 1px solid var(--edge);
  border-radius: 6px; padding: 2px 10px; white-space: nowrap; }
.csv:hover { background: var(--ground); }
.note { color: var(--muted); margin: 4px 0 12px; }
.empty { color: var(--muted); font-style: italic; margin: 8px 0 0; }
.pair { display: grid; grid-template-columns: minmax(0, 3fr) minmax(0, 2fr); gap: 24px; align-items: start; }
.pair.stacked { grid-template-columns: minmax(0, 1fr); gap: 12px; }
.pair.stacked figure { max-width: 760px; }
figure { margin: 0; min-width: 0; }
svg.chart { display: block; width: 100%; height: auto; }
svg.chart.narrow { display: none; }
svg.chart text { font-size: 11px; fill: var(--muted); }
svg.chart text.label, svg.chart text.value { font-size: 12px; fill: var(--ink); }
svg.chart .grid { stroke: var(--rule); }
svg.chart .axis { stroke: #9A9396; }
svg.chart .hover { fill: transparent; }
svg.chart .hover:hover { fill: rgba(43, 26, 28, .05); }
.s0 { fill: var(--ok); } .s1 { fill: var(--fail); } .s2 { fill: var(--amber); } .s3 { fill: var(--s3); } .s4 { fill: var(--s4); }
svg.chart .bar { fill: var(--bar); }
svg.chart .line { fill: none; stroke-width: 2.5; stroke-linejoin: round; stroke-linecap: round; }
.line.s0 { stroke: var(--ok); } .line.s1 { stroke: var(--fail); } .line.s2 { stroke: var(--amber); }
.line.s3 { stroke: var(--s3); } .line.s4 { stroke: var(--s4); }
.legend { list-style: none; display: flex; flex-wrap: wrap; gap: 6px 16px; padding: 0; margin: 8px 0 0; color: var(--muted); }
.legend li { display: inline-flex; align-items: center; gap: 6px; }
.swatch { width: 12px; height: 12px; border-radius: 3px; display: inline-block; }
.swatch.s0 { background: var(--ok); } .swatch.s1 { background: var(--fail); } .swatch.s2 { background: var(--amber); }
.swatch.s3 { background: var(--s3); } .swatch.s4 { background: var(--s4); }
.table-box { max-height: 380px; overflow: auto; border: 1px solid var(--rule); border-radius: 6px; }
table { width: 100%; border-collapse: collapse; font-size: 13px; }
th, td { padding: 5px 10px; text-align: left; vertical-align: top; }
thead th { position: sticky; top: 0; background: var(--ground); color: var(--muted); font-weight: normal;
  border-bottom: 1px solid var(--edge); white-space: nowrap; }
tbody th { font-weight: normal; }
.nowrap { white-space: nowrap; }
tbody tr:nth-child(even) { background: #FAF9F8; }
tbody tr:hover { background: #FFF7EA; }
.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td, tbody th { overflow-wrap: anywhere; }
footer { max-width: 1240px; margin: 0 auto; padding: 8px 24px 24px; color: var(--muted); font-size: 12px; }
body.login { min-height: 100vh; background: linear-gradient(var(--red-top), var(--red-deep)); }
.login-box { width: min(360px, calc(100% - 32px)); margin: 14vh auto 0; background: var(--card); border-radius: 6px;
  padding: 24px; box-shadow: 0 12px 32px rgba(0, 0, 0, .35); display: flex; flex-direction: column; gap: 10px; }
.login-box .brand { color: var(--red-low); }
.login-box .brand span { color: var(--muted); }
.login-box h1 { margin: 8px 0 0; }
.login-box label { color: var(--muted); }
.login-box button { margin-top: 6px; padding: 8px 16px; }
@media (max-width: 820px) {
  .pair { grid-template-columns: minmax(0, 1fr); }
}
@media (max-width: 600px) {
  svg.chart.wide { display: none; }
  svg.chart.narrow { display: block; }
  .top .bar { flex-wrap: wrap; padding: 8px 12px 0; gap: 8px 12px; }
  .brand { flex: 1; }
  nav { order: 3; flex-basis: 100%; flex-wrap: wrap; gap: 2px 4px; padding-bottom: 8px; }
  nav a { padding: 5px 9px; }
  th, td { padding: 5px 7px; }
  table { font-size: 12px; }
  main { padding: 12px 12px 4px; }
  h1 { font-size: 21px; }
  .dates { width: 100%; }
  .dates label { flex: 1 1 130px; }
  .dates input { flex: 1; min-width: 0; }
  .figures { grid-template-columns: repeat(2, minmax(0, 1fr)); gap: 8px; }
  .figures dd { font-size: 20px; }
  .block { padding: 12px; }
  .table-box { max-height: 320px; }
  thead th, thead th.num { white-space: normal; }
  .stack table, .stack tbody, .stack tr, .stack tbody th, .stack td { display: block; }
  .stack thead { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); }
  .stack tr { padding: 4px 0; border-bottom: 1px solid var(--rule); }
  .stack tbody th { font-weight: bold; }
  .stack td { display: flex; justify-content: space-between; gap: 12px; padding-top: 1px; padding-bottom: 1px;
    text-align: right; }
  .stack td::before { content: attr(data-label); flex: none; color: var(--muted); text-align: left; }
  footer { padding: 8px 12px 16px; }
}
@media print {
  body { background: #fff; }
  .top, .dates, .find, .csv { display: none; }
  .block { break-inside: avoid; border-color: #bbb; }
  .table-box { max-height: none; overflow: visible; }
  thead th { position: static; }
}
)css";
}

}  // namespace quorvel::admin
