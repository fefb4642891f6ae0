// The dashboard in a real browser: a quorvel-server filled by real `qvl update` exchanges over the simulator,
// then Chromium (driven by puppeteer-core over its DevTools protocol) logs in, reads the pages and compares
// their numbers with those counted from the uploaded logs, tries the forms without their tokens, looks for a
// hostile name rendered as markup, and writes a screenshot of every page at two sizes.
//
// node dashboard_test.mjs --qvl QVL --server QUORVEL_SERVER --engine sqlite|postgresql --out DIR
// On PostgreSQL it makes a database of its own on the server $QUORVEL_TEST_POSTGRESQL names (as scripts/test
// starts one) and ends with status 77, skipped, when there is none.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const SKIPPED = 77;
const puppeteer = await import('puppeteer-core').then((m) => m.default, () => {
    console.error('puppeteer-core is not installed: run scripts/browser-deps');
    process.exit(1);
});

const options = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []));
for (const name of ['qvl', 'server', 'engine', 'out'])
    if (!options[name]) throw new Error(`--${name} is missing`);

const PASSWORD = 'a long admin password';
const HOSTILE_BRAND = "<SCRIPT>DOCUMENT.TITLE='PWNED'</SCRIPT>";
const HOSTILE_MODEL = '<img src=x onerror="document.title=\'pwned\'">';
const HOSTILE_REMOTE = 'QR-4 "Classic" <b>bold</b> & co';
const SIZES = [{ name: 'wide', width: 1280, height: 800 }, { name: 'phone', width: 390, height: 844 }];
const NO_CODE = 4294967295;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-dashboard-'));
fs.mkdirSync(options.out, { recursive: true });
const cleanups = [() => fs.rmSync(work, { recursive: true, force: true })];

// A store of the test's own on the engine asked for.
function makeStore() {
    if (options.engine === 'sqlite') return `sqlite:${path.join(work, 'store.sqlite')}`;
    const server = process.env.QUORVEL_TEST_POSTGRESQL;
    if (!server) {
        console.log('skipped: QUORVEL_TEST_POSTGRESQL names no PostgreSQL server');
        process.exit(SKIPPED);
    }
    const name = `quorvel_dashboard_${process.pid}`;
    execFileSync('psql', [`${server}/postgres`, '-q', '-c', `CREATE DATABASE ${name}`], { stdio: 'inherit' });
    cleanups.push(() => execFileSync('psql', [`${server}/postgres`, '-q', '-c', `DROP DATABASE ${name} WITH (FORCE)`],
        { stdio: 'inherit' }));
    return `${server}/${name}`;
}
options.store = makeStore();
let failures = 0;
const check = (ok, what, detail = '') => {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || !detail ? '' : `: ${detail}`}`);
    if (!ok) failures++;
};
const equal = (actual, expected, what) =>
    check(JSON.stringify(actual) === JSON.stringify(expected), what, `got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);

// Each installation keeps its settings (its Id above all) under a home of its own.
function qvl(args, profile, home = work) {
    return execFileSync(options.qvl, args, {
        env: { ...process.env, QUORVEL_SIMULATOR: profile ?? '', XDG_CONFIG_HOME: path.join(home, 'config'),
            XDG_DATA_HOME: path.join(home, 'data') },
        encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'], maxBuffer: 256 << 20,
    });
}

// Failures are part of the field: a run over a remote whose replies are often corrupted fails and is logged.
function profileFile(base, faults) {
    const file = path.join(work, `${base}-faulty.json`);
    fs.writeFileSync(file, JSON.stringify({ base, name: `${base}-faulty`, faults }));
    return file;
}

// Each installation is a program directory of its own with the sample catalogue and a simulated remote.
const installations = [
    { profile: 'g1', steps: ['identify', 'program', 'program', 'update', 'program', 'update', 'update'] },
    { profile: 'g2', steps: ['identify', 'program', 'fail', 'fail', 'update'] },
    { profile: 'g2-special', steps: ['identify', 'program', 'update'] },
    { profile: 'g1-six', steps: ['identify', 'identify', 'program', 'update'] },
];
const models = { g1: '10799,10883,-1,-1', 'g1-six': '10799,-1,10000,-1,-1,10883', g2: '10883,10799,-1', 'g2-special': '10000,-1' };

const expected = { exchanges: new Map(), runs: new Map(), families: new Map(), identified: new Map(), installations: 0 };
const dayOf = (seconds) => new Date(seconds * 1000).toISOString().slice(0, 10);
const bump = (map, key, field) => {
    const entry = map.get(key) ?? { succeeded: 0, failed: 0, count: 0 };
    entry[field]++;
    map.set(key, entry);
};

// What an exchange uploads is the log as it stands: counted from its dump, before the server deletes it.
function countUploadedLog(dir) {
    const dump = JSON.parse(qvl(['--program-dir', dir, 'log', 'dump', '--json'], null, dir));
    for (const record of dump.records) {
        if (record.kind === 'programming') {
            const field = record.words[0] === 0 ? 'succeeded' : 'failed';
            bump(expected.runs, dayOf(record.time), field);
            bump(expected.families, record.words[4] === NO_CODE ? 'G2' : 'G1', field);
        } else if (record.kind === 'identify') {
            bump(expected.identified, record.words[3], 'count');
        }
    }
}

function startServer() {
    return new Promise((resolve, reject) => {
        const child = spawn(options.server, ['serve', '--listen', '127.0.0.1:0', '--store', options.store, '--threads', '2'],
            { stdio: ['ignore', 'pipe', 'inherit'] });
        let seen = '';
        child.stdout.on('data', (chunk) => {
            seen += chunk;
            const match = seen.match(/listening on 127\.0\.0\.1:(\d+)/);
            if (match) resolve({ child, port: Number(match[1]) });
        });
        child.on('exit', (code) => reject(new Error(`quorvel-server ended with ${code} before it listened`)));
    });
}

function publishHostileDatabase(sample) {
    const catalogue = JSON.parse(qvl(['db', 'dump', sample]));
    const model = catalogue.models.find((m) => m.id === 10799);
    model.name = HOSTILE_MODEL;
    catalogue.brands.find((b) => b.id === model.brand).name = HOSTILE_BRAND;
    catalogue.remotes.find((r) => r.name === 'QR-4 Classic').name = HOSTILE_REMOTE;
    const source = path.join(work, 'hostile.json');
    fs.writeFileSync(source, JSON.stringify(catalogue));
    const hostile = path.join(work, 'hostile.dat');
    qvl(['db', 'build', source, '-o', hostile]);
    execFileSync(options.server, ['publish-database', '--store', options.store, hostile], { stdio: 'inherit' });
}

async function main() {
    execFileSync(options.server, ['set-admin-password', '--store', options.store], { input: `${PASSWORD}\n`, stdio: ['pipe', 'inherit', 'inherit'] });
    const sample = path.join(work, 'db.dat');
    qvl(['db', 'sample', '-o', sample, '--models', '2000']);
    publishHostileDatabase(sample);
    const { child: server, port } = await startServer();
    const base = `http://127.0.0.1:${port}`;
    try {
        installations.forEach((installation, i) => {
            const dir = path.join(work, `installation-${i}`);
            fs.mkdirSync(path.join(dir, 'Data'), { recursive: true });
            fs.copyFileSync(sample, path.join(dir, 'Data', 'db.dat'));
            const faulty = profileFile(installation.profile, { corruptRate: 0.3, seed: 3 });
            for (const step of installation.steps) {
                if (step === 'identify') {
                    qvl(['--program-dir', dir, 'identify'], installation.profile, dir);
                } else if (step === 'program' || step === 'fail') {
                    try {
                        qvl(['--program-dir', dir, 'program', '--models', models[installation.profile], '--timeout', '5'],
                            step === 'fail' ? faulty : installation.profile, dir);
                    } catch {
                        // A failed run ends with status 1; its record is what counts.
                    }
                } else {
                    countUploadedLog(dir);
                    qvl(['--program-dir', dir, 'update', '--url', `127.0.0.1:${port}/Prod/Check.php`], installation.profile, dir);
                    bump(expected.exchanges, dayOf(Math.floor(Date.now() / 1000)), 'count');
                }
            }
        });
        expected.installations = installations.length;
        await browse(base);
    } finally {
        server.kill('SIGTERM');
    }
}

// The browser named by --chromium or $CHROMIUM, else chromium on the PATH.
function findChromium() {
    const named = options.chromium || process.env.CHROMIUM;
    if (named) return named;
    for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    throw new Error('no chromium on the PATH (Debian: apt install chromium); or name one with --chromium');
}

async function browse(base) {
    const browser = await puppeteer.launch({
        executablePath: findChromium(),
        headless: true,
        userDataDir: fs.mkdtempSync(path.join(work, 'chromium-')),
        // Without a user namespace sandbox for root, Chromium starts only unsandboxed; users are not root.
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    });
    try {
        const page = await browser.newPage();
        const dialogs = [];
        page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
        await page.setViewport({ width: 1280, height: 800 });

        // Without a session every page leads to the login, and nothing of the store shows.
        for (const target of ['/admin/', '/admin/failures?csv=codes', '/admin/installations/1']) {
            await page.goto(base + target);
            check(new URL(page.url()).pathname === '/admin/login', `${target} without a session leads to the login`);
        }
        const bare = await fetch(`${base}/admin/remotes`, { redirect: 'manual' });
        equal(bare.status, 303, 'a request without a session is refused');

        await login(page, 'not the password');
        check((await text(page, '.message')) === 'Wrong password.', 'a wrong password is refused');
        await login(page, PASSWORD);
        equal(new URL(page.url()).pathname, '/admin/', 'the right password opens the overview');
        const session = (await page.cookies()).find((c) => c.name === 'quorvel_admin');
        check(session?.httpOnly && session?.sameSite === 'Strict', 'the session cookie is HttpOnly and SameSite=Strict');

        await checkOverview(page, base, session);
        await checkForms(page, base);
        await checkHostileText(page, base, dialogs);
        await screenshots(page, base);

        await Promise.all([page.waitForNavigation(), page.click('.logout button')]);
        equal(new URL(page.url()).pathname, '/admin/login', 'logout leads to the login');
        await page.goto(`${base}/admin/`);
        equal(new URL(page.url()).pathname, '/admin/login', 'after logout the pages need a new login');
        const old = await fetch(`${base}/admin/`, { redirect: 'manual', headers: { Cookie: `quorvel_admin=${session.value}` } });
        equal(old.status, 303, 'the ended session opens nothing');
    } finally {
        await browser.close();
    }
}

async function login(page, password) {
    await page.goto(`${page.url().startsWith('http') ? new URL(page.url()).origin : ''}/admin/login`);
    await page.type('#password', password);
    await Promise.all([page.waitForNavigation(), page.click('.login-box button')]);
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent.trim()).catch(() => null);

// A table's rows as arrays of cell texts.
const tableRows = (page, section) =>
    page.$$eval(`#${section} tbody tr`, (rows) => rows.map((r) => [...r.children].map((c) => c.textContent.trim())));

async function checkOverview(page, base, session) {
    const figures = Object.fromEntries(await page.$$eval('.figures > div', (boxes) =>
        boxes.map((b) => [b.querySelector('dt').textContent.trim(), b.querySelector('dd').textContent.trim()])));
    equal(figures['Seen in 7 days'], String(expected.installations), 'installations seen in 7 days');
    equal(figures['Seen in 30 days'], String(expected.installations), 'installations seen in 30 days');
    let total = 0;
    for (const { succeeded, failed } of expected.runs.values()) total += succeeded + failed;
    equal(figures['Programming runs'], String(total), 'programming runs in the 30 days');

    const runs = new Map((await tableRows(page, 'runs')).map(([day, ok, failed]) => [day, [Number(ok), Number(failed)]]));
    for (const [day, counts] of expected.runs)
        equal(runs.get(day), [counts.succeeded, counts.failed], `runs of ${day} succeeded and failed`);
    equal(runs.size, 30, 'the runs table has a row for each of the 30 days');
    const exchanges = new Map((await tableRows(page, 'exchanges')).map(([day, n]) => [day, Number(n)]));
    for (const [day, { count }] of expected.exchanges)
        equal(exchanges.get(day), count, `exchanges of ${day}`);
    const families = new Map((await tableRows(page, 'families')).map(([family, , ok, failed]) => [family, [Number(ok), Number(failed)]]));
    for (const [family, counts] of expected.families)
        equal(families.get(family), [counts.succeeded, counts.failed], `runs of the ${family} family`);
    equal(await page.$$eval('#runs svg rect', (r) => r.length) > 0, true, 'the runs chart is drawn');

    // The CSV export holds the table's numbers.
    const csv = await (await fetch(`${base}/admin/?csv=runs`, { headers: { Cookie: `quorvel_admin=${session.value}` } })).text();
    const lines = csv.trim().split('\r\n');
    equal(lines[0], 'Day,Succeeded,Failed', 'the CSV of the runs has its header');
    for (const [day, counts] of expected.runs)
        check(lines.includes(`${day},${counts.succeeded},${counts.failed}`), `the CSV of the runs holds ${day}`);

    const identified = new Map((await (async () => {
        await page.goto(`${base}/admin/remotes`);
        return tableRows(page, 'identified');
    })()).map(([remote, , n]) => [Number.parseInt(remote.match(/0x([0-9A-F]{8})/)[1], 16), Number(n)]));
    for (const [remote, { count }] of expected.identified)
        equal(identified.get(remote), count, `identifications of remote 0x${remote.toString(16)}`);
}

// A form sent without the token of its session, or with another one, changes nothing.
async function checkForms(page, base) {
    await page.goto(`${base}/admin/`);
    for (const token of [null, 'forged']) {
        const response = await submitForm(page, '/admin/logout', token === null ? {} : { token });
        equal(response?.status(), 403, `logout with ${token === null ? 'no' : 'a forged'} token is refused`);
        await page.goto(`${base}/admin/`);
        equal(new URL(page.url()).pathname, '/admin/', `the session survives the ${token === null ? 'missing' : 'forged'} token`);
    }
    const login = await fetch(`${base}/admin/login`, {
        method: 'POST', redirect: 'manual',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: 'quorvel_login=abc' },
        body: `token=def&password=${encodeURIComponent(PASSWORD)}`,
    });
    check(login.status === 403 && !login.headers.get('set-cookie')?.includes('quorvel_admin='),
        'a login with a token not its own is refused');
}

// Builds a form in the page and sends it as a browser would.
async function submitForm(page, action, fields) {
    const [response] = await Promise.all([
        page.waitForNavigation(),
        page.evaluate((formAction, formFields) => {
            const form = document.createElement('form');
            form.method = 'post';
            form.action = formAction;
            for (const [name, value] of Object.entries(formFields)) {
                const input = document.createElement('input');
                input.type = 'hidden';
                input.name = name;
                input.value = value;
                form.appendChild(input);
            }
            document.body.appendChild(form);
            form.submit();
        }, action, fields),
    ]);
    return response;
}

async function checkHostileText(page, base, dialogs) {
    await page.goto(`${base}/admin/remotes`);
    const body = await page.$eval('main', (m) => m.textContent);
    check(body.includes(HOSTILE_BRAND), 'a hostile brand name is shown as text');
    check(body.includes(HOSTILE_MODEL), 'a hostile model name is shown as text');
    check(body.includes(HOSTILE_REMOTE), 'a hostile remote name is shown as text');
    equal(await page.$$eval('main img, main script, main b', (e) => e.length), 0, 'no uploaded text became an element');
    equal(await page.title(), 'Remotes and models \u00b7 Quorvel dashboard', 'no uploaded text ran as a script');
    equal(dialogs, [], 'no dialog opened');
}

// What sticks out: the page wider than the window, or a table wider than its box (its last columns hidden).
function overflowing() {
    const out = [];
    if (document.documentElement.scrollWidth > window.innerWidth)
        out.push(`the page is ${document.documentElement.scrollWidth} px wide`);
    for (const box of document.querySelectorAll('.table-box'))
        if (box.scrollWidth > box.clientWidth)
            out.push(`#${box.closest('section').id} is ${box.scrollWidth} px wide in ${box.clientWidth} px`);
    return out;
}

async function screenshots(page, base) {
    await page.goto(`${base}/admin/installations`);
    const first = await page.$eval('#installations tbody a', (a) => a.getAttribute('href'));
    const pages = [['overview', '/admin/'], ['remotes', '/admin/remotes'], ['failures', '/admin/failures'],
        ['installations', '/admin/installations'], ['installation', first]];
    for (const size of SIZES) {
        await page.setViewport({ width: size.width, height: size.height });
        for (const [name, target] of pages) {
            await page.goto(base + target);
            await page.screenshot({ path: path.join(options.out, `${name}-${size.width}x${size.height}.png`), fullPage: true });
            equal(await page.evaluate(overflowing), [], `${name} at ${size.width} px shows every table whole`);
        }
    }
    // The login page, in a session of its own.
    const context = await page.browser().createBrowserContext();
    const login = await context.newPage();
    for (const size of SIZES) {
        await login.setViewport({ width: size.width, height: size.height });
        await login.goto(`${base}/admin/login`);
        await login.screenshot({ path: path.join(options.out, `login-${size.width}x${size.height}.png`) });
    }
    await context.close();
    await page.setViewport({ width: 1280, height: 800 });
    console.log(`screenshots in ${options.out}`);
}

const cleanUp = () => cleanups.reverse().forEach((step) => { try { step(); } catch (error) { console.error(error.message); } });
main().then(() => {
    cleanUp();
    console.log(failures ? `${failures} checks failed` : 'every check passed');
    process.exit(failures ? 1 : 0);
}, (error) => {
    console.error(error);
    cleanUp();
    process.exit(1);
});
