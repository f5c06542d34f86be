// The lookup tables of the file-type icons: whole file names, extensions and folder names, each
// pointing at one image id. Images shared by several keys are declared once with all their keys.

export interface IconImage {
  id: string;
  color: string;
  label: string;
}

// [image id, colour, mark, extensions, whole names]
type FileGroup = [string, string, string, string[], string[]];

const SHARED_FILES: FileGroup[] = [
  ['ts', '#3178c6', 'TS', ['ts', 'tsx', 'cts', 'mts'], ['tsconfig.json']],
  ['js', '#d4b106', 'JS', ['js', 'jsx', 'cjs', 'mjs'], ['jsconfig.json']],
  [
    'py',
    '#3776ab',
    'PY',
    ['py'],
    ['requirements.txt', 'pipfile', 'pipfile.lock', 'setup.py', 'pyproject.toml'],
  ],
  ['java', '#b07219', 'JV', ['java', 'jar', 'war'], []],
  ['go', '#00add8', 'GO', ['go'], ['go.mod', 'go.sum']],
  ['rs', '#ce422b', 'RS', ['rs'], ['cargo.toml', 'cargo.lock']],
  ['php', '#777bb4', 'PHP', ['php'], ['composer.json', 'composer.lock']],
  ['cpp', '#00599c', 'C++', ['cpp', 'cc', 'cxx', 'c++'], []],
  ['kt', '#7f52ff', 'KT', ['kt', 'kts'], []],
  ['rb', '#cc342d', 'RB', ['rb'], ['gemfile', 'gemfile.lock', 'rakefile']],
  ['cs', '#68217a', 'C#', ['cs', 'csproj', 'sln'], []],
  ['scala', '#dc322f', 'SC', ['scala', 'sc'], []],
  ['pl', '#39457e', 'PL', ['pl', 'pm', 'raku'], []],
  ['r', '#276dc3', 'R', ['r', 'rmd', 'rdata'], []],
  ['ex', '#6e4a7e', 'EX', ['ex', 'exs'], ['mix.exs', 'mix.lock']],
  ['erl', '#a90533', 'ERL', ['erl', 'hrl'], []],
  ['hs', '#5e5086', 'HS', ['hs', 'lhs'], []],
  ['clj', '#5881d8', 'CLJ', ['clj', 'cljs', 'cljc'], []],
  ['fs', '#378bba', 'F#', ['fs', 'fsi', 'fsx'], []],
  ['groovy', '#4298b8', 'GR', ['groovy', 'gvy'], []],
  ['ml', '#ee6a1a', 'ML', ['ml', 'mli'], []],
  ['pas', '#e3f171', 'PAS', ['pas', 'pp'], []],
  ['lisp', '#3fb68b', 'LSP', ['lisp', 'lsp'], []],
  ['f', '#734f96', 'F', ['f', 'f90', 'f95'], []],
  ['cob', '#005ca5', 'COB', ['cob', 'cbl'], []],
  ['asm', '#6e4c13', 'ASM', ['asm', 's'], []],
  ['re', '#dd4b39', 'RE', ['re', 'rei'], []],
  ['res', '#e6484f', 'RES', ['res', 'resi'], []],
  ['html', '#e34c26', '<>', ['html', 'htm'], []],
  ['scss', '#c6538c', 'SC', ['scss', 'sass'], []],
  ['styl', '#ff6347', 'ST', ['styl', 'stylus'], []],
  ['pcss', '#dd3a0a', 'PC', ['pcss', 'postcss'], ['postcss.config.js', 'postcss.config.cjs']],
  ['yaml', '#cb171e', 'YML', ['yaml', 'yml'], []],
  ['md', '#083fa1', 'MD', ['md', 'markdown'], []],
  ['adoc', '#e40046', 'AD', ['adoc', 'asciidoc'], []],
  ['pug', '#a86454', 'PUG', ['pug', 'jade'], []],
  ['hbs', '#f0772b', 'HBS', ['hbs', 'handlebars'], []],
  ['njk', '#3d8137', 'NJK', ['njk', 'nunjucks'], []],
  ['jinja', '#b41717', 'JJ', ['jinja', 'jinja2', 'j2'], []],
  ['graphql', '#e10098', 'GQL', ['graphql', 'gql'], []],
  [
    'dockerfile',
    '#2496ed',
    'DK',
    ['dockerfile', 'dockerignore'],
    ['dockerfile', 'docker-compose.yml', 'docker-compose.yaml'],
  ],
  ['makefile', '#6d8086', 'MK', ['makefile'], ['makefile']],
  ['gradle', '#02303a', 'GRD', ['gradle'], ['gradlew', 'gradlew.bat', 'build.gradle', 'build.gradle.kts']],
  ['sh', '#4eaa25', '$', ['sh', 'bash', 'zsh', 'fish', 'bat', 'cmd'], ['.bashrc', '.zshrc', '.bash_profile']],
  ['ps1', '#012456', 'PS', ['ps1', 'psm1', 'psd1'], []],
  ['sql', '#e38c00', 'SQL', ['sql', 'sqlite', 'db', 'mongodb', 'redis'], []],
  ['png', '#26a269', 'IMG', ['png', 'jpg', 'jpeg', 'gif', 'webp', 'ico', 'bmp'], []],
  ['mp4', '#c01c28', 'VID', ['mp4', 'webm', 'mov', 'avi', 'mkv'], []],
  ['mp3', '#e66100', 'AUD', ['mp3', 'wav', 'ogg', 'flac'], []],
  ['ttf', '#5e5c64', 'Aa', ['ttf', 'otf', 'woff', 'woff2', 'eot'], []],
  ['doc', '#2b579a', 'DOC', ['doc', 'docx'], []],
  ['ppt', '#d24726', 'PPT', ['ppt', 'pptx'], []],
  ['zip', '#986a44', 'ZIP', ['zip', 'tar', 'gz', 'rar', '7z'], []],
  ['dll', '#77767b', 'LIB', ['dll', 'so', 'dylib'], []],
  ['pem', '#a51d2d', 'KEY', ['pem', 'key', 'pub'], []],
  [
    'crt',
    '#c64600',
    'CRT',
    ['crt', 'cer', 'cert'],
    ['license', 'license.txt', 'license.md', 'licence', 'licence.txt', 'licence.md'],
  ],
  ['editorconfig', '#404040', 'EC', ['editorconfig'], ['.editorconfig']],
  ['env', '#ecd53f', 'ENV', ['env'], ['.env', '.env.local', '.env.development', '.env.production']],
  [
    'gitignore',
    '#f05032',
    'GIT',
    ['gitignore', 'gitattributes'],
    ['.gitignore', '.gitkeep', '.gitattributes', '.gitmodules'],
  ],
  ['npmrc', '#cb3837', 'NPM', ['npmrc'], ['.npmrc']],
  ['nvmrc', '#339933', 'NODE', ['nvmrc'], ['.nvmrc', 'package.json', 'package-lock.json']],
  ['prettierrc', '#56b3b4', 'PR', ['prettierrc', 'prettierignore'], ['.prettierrc']],
  [
    'eslintrc',
    '#4b32c3',
    'ES',
    ['eslintrc', 'eslintignore'],
    ['.eslintrc', '.eslintrc.js', '.eslintrc.json'],
  ],
  ['babelrc', '#f5da55', 'BB', ['babelrc'], ['.babelrc', 'babel.config.js', 'babel.config.json']],
  ['hpp', '#a074c4', 'H++', ['hpp', 'hxx'], []],
  ['v', '#5c6bc0', 'V', ['v', 'vh', 'vhd', 'vhdl'], []],
  ['csv', '#217346', 'CSV', ['csv', 'tsv'], []],
  ['ini', '#6d8086', 'INI', ['ini', 'cfg', 'conf', 'properties'], ['procfile']],
  ['tf', '#7b42bc', 'TF', ['tf', 'tfvars'], []],
  ['rst', '#1a5fb4', 'i', ['rst'], ['readme.md', 'readme.txt', 'readme', 'changelog.md', 'changelog']],
  ['txt', '#77767b', 'TXT', ['txt', 'rtf'], []],
  ['http', '#0b8bd6', 'WWW', ['http', 'rest'], ['cname']],
  ['snap', '#99425b', 'JST', ['snap'], ['jest.config.js', 'jest.config.ts', 'jest.config.json']],
  ['spec', '#2ec27e', 'T', ['spec', 'test'], []],
  ['stories', '#ff4785', 'SB', ['stories', 'story'], []],
  ['vite', '#646cff', 'VT', [], ['vite.config.js', 'vite.config.ts', 'vite.config.cjs', 'vite.config.mjs']],
  [
    'webpack',
    '#8dd6f9',
    'WP',
    [],
    ['webpack.config.js', 'webpack.config.ts', 'webpack.config.cjs', 'webpack.config.mjs'],
  ],
  ['rollup', '#ec4a3f', 'RU', [], ['rollup.config.js', 'rollup.config.ts']],
  ['tailwind', '#06b6d4', 'TW', [], ['tailwind.config.js', 'tailwind.config.ts', 'tailwind.config.cjs']],
  ['next', '#000000', 'NX', [], ['next.config.js', 'next.config.mjs']],
  ['nuxt', '#00dc82', 'NU', [], ['nuxt.config.js', 'nuxt.config.ts']],
];

// Keys with an image of their own: extensions, and the two whole names.
const OWN_EXTENSIONS = [
  'c',
  'swift',
  'lua',
  'dart',
  'jl',
  'rkt',
  'scm',
  'd',
  'nim',
  'zig',
  'cr',
  'purs',
  'elm',
  'odin',
  'mojo',
  'gleam',
  'bal',
  'xml',
  'css',
  'less',
  'vue',
  'svelte',
  'astro',
  'json',
  'toml',
  'mdx',
  'tex',
  'haml',
  'ejs',
  'liquid',
  'twig',
  'prisma',
  'cmake',
  'bazelrc',
  'svg',
  'pdf',
  'exe',
  'log',
  'lock',
  'proto',
  'wasm',
  'coffee',
  'browserslistrc',
  'h',
  'm',
  'mm',
  'sol',
  'cairo',
  'nix',
  'tcl',
  'vim',
  'ahk',
  'hjson',
  'ipynb',
  'nb',
  'mat',
  'hcl',
  'k8s',
  'org',
  'epub',
  'feature',
];
const OWN_NAMES = ['pom.xml', 'jenkinsfile'];

const SHARED_FOLDERS: string[][] = [
  ['test', 'tests', '__tests__'],
  ['config', 'configs', 'configuration'],
  ['docs', 'doc', 'documentation'],
  ['api', 'apis'],
  ['lib', 'libs', 'library', 'libraries', 'vendor', 'vendors'],
  ['components', 'component'],
  ['assets', 'images', 'img', 'icons'],
  ['utils', 'util', 'utilities'],
  ['helpers', 'helper'],
  ['hooks', 'hook'],
  ['styles', 'style', 'css'],
  ['scss', 'sass'],
  ['views', 'view', 'pages', 'page'],
  ['layouts', 'layout'],
  ['routes', 'router'],
  ['controllers', 'controller'],
  ['models', 'model'],
  ['services', 'service'],
  ['middleware', 'middlewares'],
  ['types', 'typings', '@types'],
  ['interfaces', 'interface'],
  ['scripts', 'script'],
  ['build', 'dist', 'out', 'output', 'bin'],
  ['kubernetes', 'k8s'],
  ['store', 'stores', 'state'],
  ['i18n', 'locales', 'locale', 'translations'],
  ['mocks', 'mock', '__mocks__', 'fixtures'],
  ['temp', 'tmp', 'cache'],
  ['logs', 'log'],
  ['.claude', 'claude'],
];
const OWN_FOLDERS = [
  'src',
  'public',
  'node_modules',
  '.git',
  'packages',
  '.github',
  '.vscode',
  '.idea',
  'android',
  'ios',
  'docker',
  'terraform',
  'prisma',
  'graphql',
  'redux',
];

export const PLAIN_FILE = 'file';
export const CLOSED_FOLDER = 'folder';
export const OPEN_FOLDER = 'folder-open';

const PALETTE = ['#1c71d8', '#26a269', '#c64600', '#813d9c', '#a51d2d', '#0b8bd6', '#986a44', '#5e5c64'];

function markOf(key: string): string {
  const letters = key.replace(/[^a-z0-9+#]/gi, '');
  return (letters || key).slice(0, 3).toUpperCase();
}

function colorOf(key: string): string {
  let h = 0;
  for (const c of key) h = (h * 31 + c.charCodeAt(0)) >>> 0;
  return PALETTE[h % PALETTE.length];
}

export const fileNameIcons = new Map<string, string>();
export const extensionIcons = new Map<string, string>();
export const folderNameIcons = new Map<string, string>();
export const iconImages = new Map<string, IconImage & { folder: boolean }>();

for (const [id, color, label, extensions, names] of SHARED_FILES) {
  iconImages.set(`file-${id}`, { id: `file-${id}`, color, label, folder: false });
  for (const e of extensions) extensionIcons.set(e, `file-${id}`);
  for (const n of names) fileNameIcons.set(n, `file-${id}`);
}
for (const e of OWN_EXTENSIONS) {
  iconImages.set(`file-${e}`, { id: `file-${e}`, color: colorOf(e), label: markOf(e), folder: false });
  extensionIcons.set(e, `file-${e}`);
}
for (const n of OWN_NAMES) {
  iconImages.set(`file-${n}`, { id: `file-${n}`, color: colorOf(n), label: markOf(n), folder: false });
  fileNameIcons.set(n, `file-${n}`);
}
for (const names of SHARED_FOLDERS) {
  const id = `folder-${names[0]}`;
  iconImages.set(id, { id, color: colorOf(names[0]), label: markOf(names[0]).slice(0, 2), folder: true });
  for (const n of names) folderNameIcons.set(n, id);
}
for (const n of OWN_FOLDERS) {
  const id = `folder-${n}`;
  iconImages.set(id, { id, color: colorOf(n), label: markOf(n).slice(0, 2), folder: true });
  folderNameIcons.set(n, id);
}
iconImages.set(PLAIN_FILE, { id: PLAIN_FILE, color: '#9a9996', label: '', folder: false });
iconImages.set(CLOSED_FOLDER, { id: CLOSED_FOLDER, color: '#e5a50a', label: '', folder: true });
iconImages.set(OPEN_FOLDER, { id: OPEN_FOLDER, color: '#f6d32d', label: '', folder: true });

const TEST_SUFFIXES = [
  '.test.ts',
  '.test.tsx',
  '.test.js',
  '.test.jsx',
  '.spec.ts',
  '.spec.tsx',
  '.spec.js',
  '.spec.jsx',
];

/** The image id for a path (see FileIcon). */
export function fileIconId(filePath: string, isFolder = false, isOpen = false): string {
  const segments = filePath.split(/[\\/]/);
  const last = segments[segments.length - 1] ?? '';
  if (isFolder) {
    const own = folderNameIcons.get(last.toLowerCase());
    if (own) return own;
    return isOpen ? OPEN_FOLDER : CLOSED_FOLDER;
  }
  const name = last.replace(/:\d+(-\d+)?$/, '');
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 ? name.slice(dot + 1) : '';
  if (name) {
    const lower = name.toLowerCase();
    const byName = fileNameIcons.get(lower);
    if (byName) return byName;
    if (TEST_SUFFIXES.some((s) => lower.endsWith(s))) return 'file-spec';
  }
  if (!extension) return PLAIN_FILE;
  return extensionIcons.get(extension.toLowerCase()) ?? PLAIN_FILE;
}
