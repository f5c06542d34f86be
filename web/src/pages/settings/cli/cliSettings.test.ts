import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import {
  documentText,
  hookPaths,
  parseHooksDocument,
  rowsForCli,
  rowsOf,
  withCodexHooksOn,
  withRows,
  type HookRow,
} from './hooksDocument';
import { readRuntimeListing } from './mcpListing';
import { dragWidth, readSkillDocument, skillHome, skillRoot, skillsOfTool } from './skillFiles';

const row = (fields: Partial<HookRow>): HookRow => ({
  event: 'PostToolUse',
  matcher: '',
  command: 'echo hi',
  timeout: '',
  async: false,
  ...fields,
});

describe('hooks documents', () => {
  const claude = {
    model: 'opus',
    permissions: { allow: ['Bash'] },
    hooks: {
      PreToolUse: [
        {
          matcher: 'Bash',
          hooks: [
            { type: 'command', command: 'lint', timeoutMs: 5000 },
            { type: 'command', command: 'audit', timeout: 3, async: true },
          ],
        },
      ],
      Broken: 'not a list',
    },
  };

  it('reads every entry of a group as its own row, timeoutMs before timeout', () => {
    expect(rowsOf(parseHooksDocument(JSON.stringify(claude)))).toEqual([
      { event: 'PreToolUse', matcher: 'Bash', command: 'lint', timeout: '5000', async: false },
      { event: 'PreToolUse', matcher: 'Bash', command: 'audit', timeout: '3', async: true },
    ]);
  });

  it('writes one group per row, keeps the other members, drops blank commands and bad timeouts', () => {
    const doc = parseHooksDocument(JSON.stringify(claude));
    const written = withRows(doc, [
      ...rowsOf(doc),
      row({ command: '  ' }),
      row({ command: 'a', timeout: 'abc' }),
      row({ command: 'b', timeout: '0' }),
      row({ command: 'c', timeout: '2.5', matcher: ' Edit ' }),
    ]);
    expect(written.model).toBe('opus');
    expect(written.permissions).toEqual({ allow: ['Bash'] });
    expect(written.hooks).toEqual({
      PreToolUse: [
        { matcher: 'Bash', hooks: [{ type: 'command', command: 'lint', timeout: 5000 }] },
        { matcher: 'Bash', hooks: [{ type: 'command', command: 'audit', timeout: 3, async: true }] },
      ],
      PostToolUse: [
        { hooks: [{ type: 'command', command: 'a' }] },
        { hooks: [{ type: 'command', command: 'b' }] },
        { matcher: 'Edit', hooks: [{ type: 'command', command: 'c', timeout: 2.5 }] },
      ],
    });
    expect(documentText(written).endsWith('}\n')).toBe(true);
  });

  it.each([['[]'], ['3'], ['{"hooks": 4']])('refuses %s as a document', (text) => {
    expect(() => parseHooksDocument(text)).toThrow();
  });

  it('reads a blank file as an empty document and maps events on a change of CLI', () => {
    expect(parseHooksDocument('  \n')).toEqual({ hooks: {} });
    expect(
      rowsForCli([row({ event: 'PreToolUse' }), row({ event: 'SessionStart' })], 'gemini').map(
        (r) => r.event,
      ),
    ).toEqual(['SessionStart', 'SessionStart']);
  });

  it.each([
    ['codex', 'user', null, '/h/.codex/config.toml', '/h/.codex/hooks.json', '/h/.codex/config.toml'],
    ['codex', 'project', '/srv/app/', null, '/srv/app/.codex/hooks.json', '/srv/app/.codex/config.toml'],
    ['claude', 'project', '/srv/app', null, '/srv/app/.claude/settings.json', null],
    ['gemini', 'user', null, '/h/.gemini/settings.json', '/h/.gemini/settings.json', null],
    ['claude', 'user', null, null, '', null],
  ] as const)('%s at the %s level', (cli, level, root, userFile, path, configPath) => {
    expect(hookPaths(cli, level, root, userFile)).toEqual({ path, configPath });
  });

  it.each([
    [
      'model = "o3"\n[features]\ncodex_hooks = FALSE\nother = 1\n',
      'model = "o3"\n[features]\ncodex_hooks = true\nother = 1\n',
    ],
    ['[features]\ncodex_hooks=true\n', '[features]\ncodex_hooks=true\n'],
    [
      'model = "o3"\n\n[features]\nweb = true\n',
      'model = "o3"\n\n[features]\ncodex_hooks = true\nweb = true\n',
    ],
    [
      'model = "o3"\n[profiles.x]\nmodel = "y"\n\n\n',
      'model = "o3"\n[profiles.x]\nmodel = "y"\n\n[features]\ncodex_hooks = true\n',
    ],
    ['', '[features]\ncodex_hooks = true\n'],
  ])(
    'switches the hooks feature on in %j',
    (toml, patched) => {
      const out = withCodexHooksOn(toml);
      expect(out).toBe(patched);
      const parsed = JSON.parse(
        execFileSync(
          'python3',
          ['-c', 'import json,sys,tomllib; print(json.dumps(tomllib.loads(sys.stdin.read())))'],
          {
            input: out,
            encoding: 'utf8',
          },
        ),
      ) as { features: { codex_hooks: boolean } };
      expect(parsed.features.codex_hooks).toBe(true);
    },
    // python3 can take seconds to start on a loaded machine (a version shim in front of it).
    30_000,
  );
});

describe('skills', () => {
  it('reads front matter with a metadata group, the heading and numbered sections', () => {
    const doc = readSkillDocument(
      '---\r\nname: "demo"\r\nmetadata:\r\n  short-description: \'Builds demos\'\r\n  owner: ops\r\nversion: 2\r\n---\r\n# Ignored heading\r\n\r\nIntro text.\r\n## Steps\r\nDo it.\r\n## Checks\r\n\r\nCheck it.\r\n',
    );
    expect(doc).toEqual({
      title: 'demo',
      description: 'Builds demos',
      metadata: [
        { label: 'short description', value: 'Builds demos' },
        { label: 'owner', value: 'ops' },
        { label: 'version', value: '2' },
      ],
      intro: 'Intro text.',
      sections: [
        { title: 'Steps', body: 'Do it.' },
        { title: 'Checks', body: 'Check it.' },
      ],
    });
  });

  it('titles a SKILL.md without front matter or heading "SKILL"', () => {
    expect(readSkillDocument('just text').title).toBe('SKILL');
  });

  it('finds the root of a skill written with backslashes', () => {
    const skills = [
      { name: 'a', path: 'C:\\Users\\me\\.claude\\skills\\demo\\SKILL.md' },
      { name: 'b', path: '/x/y' },
    ];
    const own = skillsOfTool(skills, '/.claude/skills');
    expect(own).toHaveLength(1);
    expect(skillRoot(own, own, '/.claude/skills')).toBe('C:/Users/me/.claude/skills');
    expect(skillRoot([], [], '/.claude/skills')).toBeNull();
  });

  it.each([
    ['/h/.claude/skills/demo', '/h/.claude/skills/demo'],
    ['/h/.claude/skills/demo/SKILL.md', '/h/.claude/skills/demo'],
    ['C:\\s\\.codex\\skills\\x\\skill.md', 'C:/s/.codex/skills/x'],
  ])('the skill at %s has the folder %s', (path, folder) => {
    expect(skillHome(path)).toBe(folder);
  });

  it.each([
    [100, 1200, 0],
    [200, 1200, 240],
    [300, 1200, 300],
    [900, 1200, 560],
    [400, 600, 240],
  ])('a drag to %d px in %d px gives %d', (to, container, width) => {
    expect(dragWidth(340, to - 340, container)).toBe(width);
  });
});

describe('the Codex MCP runtime listing', () => {
  const data = [
    {
      name: ' docs ',
      authStatus: { status: ' ok ' },
      tools: { MCP__docs__search: {}, fetch: {}, mcp__docs__Alpha: {} },
      resources: [1, 2],
      resource_templates: [1],
    },
    { name: '  ' },
    'junk',
  ];
  it.each([[{ result: { data } }], [{ data }]])('reads %j', (listing) => {
    expect(readRuntimeListing(listing)).toEqual([
      { name: 'docs', auth: 'ok', tools: ['Alpha', 'fetch', 'search'], resources: 2, templates: 1 },
    ]);
  });
  it('reads a list as nothing', () => {
    expect(readRuntimeListing(data)).toEqual([]);
  });
});
