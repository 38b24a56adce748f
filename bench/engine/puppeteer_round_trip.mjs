// The peer of the script bridge benchmark: the same page and the same in-page loop, with
// puppeteer-core's exposeFunction in place of ExcuteCpp, on the same Chromium.
// Usage: node puppeteer_round_trip.mjs <page url> <calls> <warm-up calls>
// Prints one JSON object: startup_ms, outside_median_ms, calls_per_second, median_ms.
import process from 'node:process';
import puppeteer from 'puppeteer-core';

const [url, calls, warmup] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
const args = ['--disable-gpu', '--no-proxy-server', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--disable-quic'];
if (process.getuid() === 0) {
  args.push('--no-sandbox');
}

const started = performance.now();
const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', pipe: true,
                                        headless: true, args});
const page = await browser.newPage();
// Arrivals of the calls on this side, for round trips timed from outside the page.
const arrivals = [];
await page.exposeFunction('noop', () => { arrivals.push(performance.now()); return ''; });
await page.goto(url, {waitUntil: 'load'});
const startup_ms = performance.now() - started;

await page.evaluate(`run(${warmup}, () => window.noop(''))`);
const result = await page.evaluate(`run(${calls}, () => window.noop(''))`);
await browser.close();
const last = arrivals.slice(-calls);
const gaps = last.slice(1).map((t, i) => t - last[i]).sort((a, b) => a - b);
const outside_median_ms = gaps[gaps.length >> 1];
console.log(JSON.stringify({startup_ms, outside_median_ms, ...result}));
