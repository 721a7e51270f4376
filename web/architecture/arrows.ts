// The interface's dependency rules, checked over source text: arrows run one way between the
// folders, a folder is entered only through its index.ts, React stays in ui and the crypto
// libraries stay behind web/crypto.
import ts from 'typescript';
import { posix } from 'node:path';

export const FOLDERS = ['crypto', 'items', 'engine', 'sync', 'transfer', 'ui', 'extension'] as const;
export type Folder = (typeof FOLDERS)[number];

/** Which folders each folder may import. */
export const ALLOWED: Record<Folder, readonly Folder[]> = {
  crypto: [],
  items: ['crypto'],
  engine: ['items', 'crypto'],
  sync: ['engine', 'items', 'crypto'],
  transfer: ['engine', 'items', 'crypto'],
  ui: ['engine', 'sync', 'items', 'transfer', 'crypto'],
  extension: ['engine', 'sync', 'items', 'crypto'],
};

/** Packages that only some folders may load. */
const PACKAGE_OWNERS: ReadonlyArray<{ pattern: RegExp; owners: readonly Folder[]; why: string }> = [
  { pattern: /^react(-dom)?(\/|$)/, owners: ['ui'], why: 'React lives in ui only' },
  { pattern: /^@noble\//, owners: ['crypto'], why: 'crypto libraries are reached through web/crypto' },
];

const PLATFORM_CRYPTO = /\bcrypto\.(subtle|getRandomValues)\b/;

// The steps from a password to its keys and from a record to what it holds belong to the engine:
// the sync client asks it for a password's keys and for opened records, so that one restore or
// cycle never derives a password, or opens a record, twice.
const ENGINE_STEPS =
  /\b(deriveMasterKey|deriveSubkeys|makeAuthProof|wrapVaultKey|unwrapVaultKey|unlockVault|decryptRecords|decryptItem|openEnvelopes?|openEnvelopesOffThread|openTombstone|parseItem|parseTombstone|aesGcmOpen|aesGcmOpenMany)\b/;

export interface SourceFile {
  /** Path relative to web/, with forward slashes. */
  path: string;
  text: string;
}

export interface Report {
  violations: string[];
  /** Folder cycles, each as the folders along it with the first repeated at the end. */
  cycles: Folder[][];
}

const isFolder = (name: string): name is Folder => (FOLDERS as readonly string[]).includes(name);
const isTest = (path: string) => /\.test\.tsx?$/.test(path);

export function folderOf(path: string): Folder | null {
  const first = path.split('/')[0];
  return isFolder(first) ? first : null;
}

/** Every module specifier the file names: static and dynamic imports, re-exports. */
export function importsOf(text: string): string[] {
  return ts.preProcessFile(text, true, true).importedFiles.map((f) => f.fileName);
}

function isFolderIndex(target: string, folder: Folder): boolean {
  return target === folder || /^[^/]+\/index(\.tsx?)?$/.test(target);
}

const segmentsOf = (path: string) => path.split('/');
/** Test support: a test file, or anything inside a testing/ folder. (Tests, benches and tools outside the product folders are not production code.) */
const isTestSupport = (path: string) => isTest(path) || segmentsOf(path).includes('testing');
const isTestingIndex = (target: string) => /(^|\/)testing(\/index(\.tsx?)?)?$/.test(target);

/** Test support stays out of production code, and other folders and programs reach a testing/ folder only through its index. */
function checkTestSupport(file: SourceFile, fromFile: string, specifier: string, violations: string[]): void {
  // Programs beside the interface (the command line's tests and benches) name it as ../web/.
  const target = fromFile.replace(/^\.\.\/web\//, '');
  const testingAt = segmentsOf(target).indexOf('testing');
  if (testingAt < 0) return;
  if (folderOf(file.path) && !isTestSupport(file.path)) {
    violations.push(`${file.path}: production code may not import test support ('${specifier}')`);
    return;
  }
  const testingFolder = segmentsOf(target).slice(0, testingAt + 1).join('/');
  const fromInside = file.path.startsWith(`${posix.dirname(testingFolder)}/`) && folderOf(file.path) === folderOf(target);
  if (!fromInside && !isTestingIndex(target)) violations.push(`${file.path}: '${specifier}' reaches into ${testingFolder}; import its index.ts`);
}

export function checkArrows(files: readonly SourceFile[]): Report {
  const violations: string[] = [];
  const edges = new Map<Folder, Set<Folder>>();
  for (const file of files) {
    const own = folderOf(file.path);
    for (const specifier of importsOf(file.text)) {
      if (!specifier.startsWith('.')) continue;
      checkTestSupport(file, posix.normalize(posix.join(posix.dirname(file.path), specifier)), specifier, violations);
    }
    if (!own) continue;
    for (const specifier of importsOf(file.text)) {
      if (specifier.startsWith('.')) {
        const target = posix.normalize(posix.join(posix.dirname(file.path), specifier));
        const to = folderOf(target);
        if (!to || to === own) continue;
        if (!edges.has(own)) edges.set(own, new Set());
        edges.get(own)!.add(to);
        if (!ALLOWED[own].includes(to)) violations.push(`${file.path}: ${own} may not import ${to} ('${specifier}')`);
        // test support is checked on its own, above
        else if (!isFolderIndex(target, to) && !segmentsOf(target).includes('testing')) violations.push(`${file.path}: '${specifier}' reaches into ${to}; import its index.ts`);
      } else {
        for (const rule of PACKAGE_OWNERS) {
          if (rule.pattern.test(specifier) && !rule.owners.includes(own)) violations.push(`${file.path}: '${specifier}': ${rule.why}`);
        }
      }
    }
    const step = own === 'sync' && !isTestSupport(file.path) ? ENGINE_STEPS.exec(file.text) : null;
    if (step) violations.push(`${file.path}: ${step[1]}: sync asks the engine for a password's keys and for opened records`);
    if (own !== 'crypto' && !isTest(file.path) && PLATFORM_CRYPTO.test(file.text)) {
      violations.push(`${file.path}: uses the platform's crypto directly; go through web/crypto`);
    }
  }
  return { violations, cycles: findCycles(edges) };
}

/** The cycles of a directed graph, one per back edge found by a depth-first walk. */
export function findCycles(edges: ReadonlyMap<Folder, ReadonlySet<Folder>>): Folder[][] {
  const cycles: Folder[][] = [];
  const done = new Set<Folder>();
  const path: Folder[] = [];
  const visit = (node: Folder) => {
    if (done.has(node)) return;
    const at = path.indexOf(node);
    if (at >= 0) {
      cycles.push([...path.slice(at), node]);
      return;
    }
    path.push(node);
    for (const next of edges.get(node) ?? []) visit(next);
    path.pop();
    done.add(node);
  };
  for (const node of edges.keys()) visit(node);
  return cycles;
}
