// The import graph of the page's sources, type imports counted: `import type` and `export type
// ... from` join two files as much as a value import does (a change to one retypes the other), so
// a circle through them is a circle. The lint's no-cycle leaves type imports out; this reads them.
//   node lint/importGraph.js   prints each circle under src and exits 1 when there is one.
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';

const EXTENSIONS = ['.ts', '.tsx', '/index.ts', '/index.tsx'];

/** The files under `dir` the graph reads: the page's sources, tests left out. */
export function sourcesUnder(dir) {
  return fs
    .readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && /\.tsx?$/.test(e.name) && !/\.test\.tsx?$|\.d\.ts$/.test(e.name))
    .map((e) => path.join(e.parentPath, e.name));
}

function resolve(from, specifier, known) {
  if (!specifier.startsWith('.')) return null;
  const base = path.resolve(path.dirname(from), specifier);
  if (known.has(base)) return base;
  for (const ext of EXTENSIONS) if (known.has(base + ext)) return base + ext;
  return null;
}

/** file -> the files it imports (values, types and import() alike). `read(file)` gives its text. */
export function importGraph(files, read = (f) => fs.readFileSync(f, 'utf8')) {
  const known = new Set(files);
  const graph = new Map();
  for (const file of files) {
    const { importedFiles } = ts.preProcessFile(read(file), true, true);
    const targets = importedFiles.map((i) => resolve(file, i.fileName, known)).filter(Boolean);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** Each circle once, as the files along it, the first repeated at the end. */
export function circles(graph) {
  const found = [];
  const state = new Map(); // 1 on the path, 2 done
  const stack = [];
  const seen = new Set();
  const visit = (file) => {
    state.set(file, 1);
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 1) {
        const circle = stack.slice(stack.indexOf(next));
        const key = [...circle].sort().join('\n');
        if (!seen.has(key)) {
          seen.add(key);
          found.push([...circle, next]);
        }
      } else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(file, 2);
  };
  for (const file of graph.keys()) if (!state.has(file)) visit(file);
  return found;
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(import.meta.filename)) {
  const web = path.join(import.meta.dirname, '..');
  const src = path.join(web, 'src');
  const found = circles(importGraph(sourcesUnder(src)));
  for (const circle of found) console.log(`  ${circle.map((f) => path.relative(web, f)).join(' -> ')}`);
  if (found.length > 0) {
    console.log('  an import circle, type imports counted: move what both sides need down a layer');
    console.log('  (see STRUCTURE.md, "Gates", "page types and lint")');
    process.exit(1);
  }
}
