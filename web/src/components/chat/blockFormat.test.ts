import { describe, expect, it } from 'vitest';
import type { ChatMessageBlock } from '../../lib/bridge/types';
import type { BlockOf } from '../../lib/chat/blocks';
import { partly } from '../../lib/partly';
import {
  activityLabel,
  fileChangeLabel,
  formatDuration,
  formatElapsed,
  formatTokenUse,
  goalStrip,
  groupBlocks,
  imageAddress,
  parseDiff,
  shortPreview,
  showsFolderChip,
  statusTone,
} from './blockFormat';
import { AVATARS, iconOfAgent, normalizeIconId, pickBySeed, robotShape } from './agentIcons';
import { cardGroup, parsePlanText, timelineGroup } from './planGroups';
import { countMatches, searchPattern } from './search';

const plan = (text: string): ChatMessageBlock => ({ kind: 'plan', text });
const blocks = partly<ChatMessageBlock[]>;

describe('message and block formats', () => {
  it.each([
    [59_949, '59.9s'],
    [600_000, '10min'],
    [90_000, '1.5min'],
    [5_400_000, '1.5h'],
    [-5, '0.0s'],
  ])('a duration of %i ms reads %s', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [3725, '1h 2m'],
    [7200, '2h'],
    [59.9, '59s'],
    [0, null],
    [Number.NaN, null],
  ])('elapsed %s s reads %s', (s, text) => expect(formatElapsed(s)).toBe(text));

  it('token use with and without a budget', () => {
    expect(formatTokenUse(1500, 20000)).toBe('1.5K/20.0K');
    expect(formatTokenUse(-2_500_000, undefined)).toBe('-2.5M');
    expect(formatTokenUse(undefined, 100)).toBeNull();
  });

  it.each([
    ['completed', 2, 'danger'],
    ['failed', 0, 'danger'],
    ['declined', undefined, 'warning'],
    ['ok', undefined, 'success'],
    ['', 0, 'success'],
    ['running', undefined, 'neutral'],
  ])('status %s with exit %s has the tone %s', (status, exit, tone) =>
    expect(statusTone(status, exit)).toBe(tone),
  );

  it.each([
    [{ changeType: 'rename', movePath: 'b.ts' }, 'Moved'],
    [{ changeType: 'delete', movePath: 'b.ts' }, 'Deleted'],
    [{ changeType: 'add' }, 'Added'],
    [{ changeType: 'update' }, 'Updated'],
  ])('a file change %j is labelled %s', (fields, label) =>
    expect(fileChangeLabel(partly<BlockOf<'fileChange'>>({ kind: 'fileChange', ...fields })).label).toBe(
      label,
    ),
  );

  it('a diff of header lines only has no rows and no counts', () => {
    expect(parseDiff('diff --git a/x b/x\nindex 1..2')).toEqual({ rows: [], additions: 0, deletions: 0 });
    const parsed = parseDiff('@@ -1 +1 @@\n-old\n+new\n context\n\\ No newline');
    expect(parsed.rows.map((r) => r.kind)).toEqual(['hunk', 'deleted', 'added', 'context', 'note']);
    expect([parsed.additions, parsed.deletions]).toEqual([1, 1]);
  });

  it.each([
    ['/repo/', '/repo', false],
    ['/Repo', '/repo', true],
    ['/repo/sub', '/repo', true],
    ['  ', '/repo', false],
    ['/tmp', null, true],
  ])('a command run in %s under the root %s shows a folder chip: %s', (cwd, root, shown) =>
    expect(showsFolderChip(cwd, root)).toBe(shown),
  );

  it('groups runs of planning blocks into one timeline each', () => {
    const items = groupBlocks(
      blocks([{ kind: 'text' }, plan('a'), { kind: 'orchestrationStep' }, { kind: 'text' }, plan('b')]),
    );
    expect(items.map((i) => (i.kind === 'timeline' ? `timeline:${i.blocks.length}` : i.block.kind))).toEqual([
      'text',
      'timeline:2',
      'text',
      'timeline:1',
    ]);
  });

  it.each<[ChatMessageBlock['kind'], string]>([
    ['fileChange', 'Updating files'],
    ['codexGoal', 'Responding'],
    ['approvalRequest', 'Running tools'],
    ['autoRoute', 'Planning'],
    ['image', 'Saving image'],
  ])('a stream whose last block is %s reads %s', (kind, label) =>
    expect(activityLabel(blocks([{ kind }]))).toBe(label),
  );

  it('a reasoning text of three short lines is truncated at two lines', () => {
    expect(shortPreview('a\nb\nc', 2, 220)).toEqual({ text: 'a\nb', truncated: true });
    expect(shortPreview('a\nb  ', 2, 220)).toEqual({ text: 'a\nb', truncated: false });
  });

  it('a goal strip shows its own message except while active', () => {
    expect(
      goalStrip({ kind: 'codexGoal', status: 'paused', message: ' waiting on review ' }, false).message,
    ).toBe('waiting on review');
    const active = goalStrip(
      {
        kind: 'codexGoal',
        status: 'active',
        message: 'x',
        elapsedSeconds: 3725,
        tokensUsed: 1500,
        tokenBudget: 20000,
      },
      true,
    );
    expect(active).toMatchObject({
      message: 'Working toward the active goal',
      live: true,
      elapsed: '1h 2m',
      tokens: '1.5K/20.0K',
    });
  });

  it.each([
    ['data:image/png;base64,AA', null, 'data:image/png;base64,AA'],
    [null, '/home/u/a.png', 'asset:/home/u/a.png'],
    [null, 'https://example.com/a.png', null],
    [null, 'file:///etc/passwd', null],
  ])('an image from source %s or path %s shows from %s', (source, path, address) =>
    expect(imageAddress(source, path, (p) => `asset:${p}`)).toBe(address),
  );
});

describe('plans', () => {
  const twoSteps = [plan('1. [done] Read code\n2. Write tests')];

  it('promotes the next planned step while live', () => {
    expect(timelineGroup(twoSteps, true).steps.map((s) => s.status)).toEqual(['completed', 'running']);
    expect(timelineGroup(twoSteps, false).steps.map((s) => s.status)).toEqual(['completed', 'completed']);
    expect(timelineGroup(twoSteps, false).status).toBe('completed');
  });

  it('"InProgress" runs in the card and plans in the timeline', () => {
    const steps = blocks([{ kind: 'orchestrationStep', stepId: 's1', title: 'Build', status: 'InProgress' }]);
    expect(cardGroup(steps, true).steps[0].status).toBe('running');
    expect(timelineGroup(steps, true).steps[0].status).toBe('planning');
  });

  it('a plan block beside an orchestration plan is notes in the timeline and steps in the card', () => {
    const both = blocks([{ kind: 'orchestrationPlan', title: 'Auto' }, plan('- first\n- second')]);
    const timeline = timelineGroup(both, false);
    expect(timeline).toMatchObject({ hasOrchestration: true, steps: [], planText: '- first\n- second' });
    expect(cardGroup(both, true).steps.map((s) => s.title)).toEqual(['first', 'second']);
  });

  it('text without step lines is one step; details and intro are kept', () => {
    expect(parsePlanText('Just do it', 'timeline').steps).toEqual([
      { title: 'Just do it', summary: null, status: null },
    ]);
    expect(parsePlanText('Intro\n\nStep 1: Look\n  closely\nb) Fix', 'timeline')).toEqual({
      intro: 'Intro',
      steps: [
        { title: 'Look', summary: 'closely', status: null },
        { title: 'Fix', summary: null, status: null },
      ],
    });
  });
});

describe('agent icons', () => {
  it.each([
    ['hubot', 'codicon-hubot'],
    ['avatar-ember-10', 'avatar-ember-10'],
    [' agent-robot-07 ', 'agent-robot-07'],
    ['unknown', null],
    ['', null],
    [42, null],
  ])('the icon %j normalises to %s', (icon, id) => expect(normalizeIconId(icon)).toBe(id));

  it('picks a stable avatar by id, then name, else the fallback', () => {
    const picked = iconOfAgent({ id: 'reviewer', icon: 'unknown' });
    expect(AVATARS.map((a) => a.id)).toContain(picked);
    expect(iconOfAgent({ id: 'reviewer' })).toBe(picked);
    expect(iconOfAgent({ id: ' ', name: 'reviewer' })).toBe(picked);
    expect(iconOfAgent({ id: '', name: '' })).toBe('avatar-scout-01');
    expect(pickBySeed('  ', 'agent-robot-01')).toBe('agent-robot-01');
  });

  it.each([
    ['agent-robot-07', 7, 2, 1.1],
    ['agent-robot-10', 10, 0, 1.5],
    ['codicon-robot', 1, 1, 1.1],
    ['codicon-hubot', 2, 2, 1.5],
  ])('%s draws robot %i with palette %i and eyes %s wide', (id, n, palette, eye) =>
    expect(robotShape(id)).toMatchObject({ n, palette, eyeWidth: eye }),
  );
});

describe('search patterns', () => {
  const off = { caseSensitive: false, wholeWord: false, regex: false };
  it.each([
    ['a.b', off, 'a.b axb', 1],
    ['foo|bar', { ...off, wholeWord: true, regex: true }, 'foo bar foobar', 2],
    ['Word', { ...off, caseSensitive: true }, 'word Word', 1],
    ['word', off, 'word WORD', 2],
  ])('%s with %j matches %i times in %s', (query, options, text, count) => {
    const pattern = searchPattern(query, options);
    expect(pattern).toBeInstanceOf(RegExp);
    expect(countMatches(text, pattern as RegExp)).toBe(count);
  });

  it('a lone parenthesis as a regular expression is invalid; blank is no query', () => {
    expect(searchPattern('(', { ...off, regex: true })).toBe('invalid');
    expect(searchPattern('  ', off)).toBeNull();
  });
});
