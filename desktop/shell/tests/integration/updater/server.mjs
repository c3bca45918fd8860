// A local release host for the updater's tests: HTTPS on 127.0.0.1 with a certificate from a test
// authority made here (openssl), plus a plain HTTP twin that https-only clients must never reach.
//
// In a test:   const host = await startReleaseHost(); host.route('/latest.json', { json: {...} });
// From C++:    node server.mjs routes.json   -> prints {"https":port,"http":port,"ca":path} and serves
//              until stdin closes. GET /__count?path=/x answers how often /x was asked for.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttps } from 'node:https';
import { createServer as createHttp } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

/** A test authority and a server certificate for 127.0.0.1 and localhost, in a new folder. */
export function makeCertificates() {
  const dir = mkdtempSync(join(tmpdir(), 'dovrane-release-host-'));
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '3', '-subj', '/CN=Dovrane Test Authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
  openssl(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], dir);
  writeFileSync(join(dir, 'server.ext'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n');
  openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '3', '-extfile', 'server.ext'], dir);
  return { dir, ca: join(dir, 'ca.pem'), key: join(dir, 'server.key'), cert: join(dir, 'server.pem') };
}

/**
 * Routes by path: {status, json, body (string or Buffer), file, location, delayMs, headers}; "{https}"
 * and "{http}" in a location or JSON body stand for the origins.
 * Unknown paths answer 404. Every request is counted by path.
 */
export async function startReleaseHost(routes = {}) {
  const certs = makeCertificates();
  const table = new Map(Object.entries(routes));
  const counts = new Map();
  // "{https}" and "{http}" in locations and JSON bodies stand for the two origins.
  const fill = (text) => text.replaceAll('{https}', `https://127.0.0.1:${https.address().port}`)
    .replaceAll('{http}', `http://127.0.0.1:${http.address().port}`);
  const handle = (secure) => (req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/__count') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(counts.get(url.searchParams.get('path')) ?? 0));
      return;
    }
    const key = `${secure ? '' : 'http:'}${url.pathname}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
    const route = table.get(key);
    const answer = () => {
      if (!route) { res.writeHead(404); res.end('not found'); return; }
      const headers = { ...(route.headers ?? {}) };
      if (route.location) headers.location = fill(route.location);
      let body = route.body ?? '';
      if (route.json !== undefined) { body = fill(JSON.stringify(route.json)); headers['content-type'] = 'application/json'; }
      if (route.file) body = readFileSync(route.file);
      res.writeHead(route.status ?? 200, headers);
      res.end(route.status === 204 ? undefined : body);
    };
    if (route?.delayMs) setTimeout(answer, route.delayMs); else answer();
  };
  const https = createHttps({ key: readFileSync(certs.key), cert: readFileSync(certs.cert) }, handle(true));
  const http = createHttp(handle(false));
  await Promise.all([https, http].map((s) => new Promise((done) => s.listen(0, '127.0.0.1', done))));
  const host = {
    ca: certs.ca,
    port: https.address().port,
    httpPort: http.address().port,
    url: (path) => `https://127.0.0.1:${https.address().port}${path}`,
    httpUrl: (path) => `http://127.0.0.1:${http.address().port}${path}`,
    /** Sets or replaces a route; "http:/x" names a path of the plain HTTP twin. */
    route: (path, route) => table.set(path, route),
    count: (path) => counts.get(path) ?? 0,
    stop: async () => {
      https.closeAllConnections?.();
      http.closeAllConnections?.();
      await Promise.all([https, http].map((s) => new Promise((done) => s.close(done))));
      rmSync(certs.dir, { recursive: true, force: true });
    },
  };
  return host;
}

if (process.argv[1] && realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const routes = process.argv[2] ? JSON.parse(readFileSync(process.argv[2], 'utf8')) : {};
  const host = await startReleaseHost(routes);
  process.stdout.write(`${JSON.stringify({ https: host.port, http: host.httpPort, ca: host.ca })}\n`);
  process.stdin.resume();
  process.stdin.on('end', async () => { await host.stop(); process.exit(0); });
}
