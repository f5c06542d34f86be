import { describe, expect, it } from 'vitest';
import { rebaseEdits } from './rebaseEdits';

const read = {
  name: 'Nightly',
  description: 'Sweeps',
  ruleConfig: { maxRoundsPerGoal: 3, pauseOnGitPush: true },
  nodes: [
    { id: 'a', goal: 'Build' },
    { id: 'b', goal: 'Test' },
  ],
};
type Draft = typeof read;
const edit = (change: (d: Draft) => void): Draft => {
  const copy = structuredClone(read);
  change(copy);
  return copy;
};

describe('unsaved edits moved onto a record stored elsewhere', () => {
  it.each<[string, (d: Draft) => void, (d: Draft) => void, (d: Draft) => void, string[]]>([
    [
      'fields apart',
      (d) => (d.name = 'Mine'),
      (d) => (d.description = 'Theirs'),
      (d) => ((d.name = 'Mine'), (d.description = 'Theirs')),
      [],
    ],
    [
      'keys of one nested record',
      (d) => (d.ruleConfig.maxRoundsPerGoal = 5),
      (d) => (d.ruleConfig.pauseOnGitPush = false),
      (d) => (d.ruleConfig = { maxRoundsPerGoal: 5, pauseOnGitPush: false }),
      [],
    ],
    [
      'entries of a list by id, one added on each side',
      (d) => ((d.nodes[0].goal = 'Build it'), d.nodes.push({ id: 'c', goal: 'Ship' })),
      (d) => ((d.nodes[1].goal = 'Test it'), d.nodes.push({ id: 'd', goal: 'Tag' })),
      (d) =>
        (d.nodes = [
          { id: 'a', goal: 'Build it' },
          { id: 'b', goal: 'Test it' },
          { id: 'd', goal: 'Tag' },
          { id: 'c', goal: 'Ship' },
        ]),
      [],
    ],
    [
      'an entry removed here and left alone there',
      (d) => d.nodes.pop(),
      (d) => (d.name = 'Theirs'),
      (d) => (d.nodes.pop(), (d.name = 'Theirs')),
      [],
    ],
    [
      'one field, two values: the edit stays and is named',
      (d) => (d.name = 'Mine'),
      (d) => (d.name = 'Theirs'),
      (d) => (d.name = 'Mine'),
      ['name'],
    ],
    [
      'an entry removed here and changed there: theirs stays and is named',
      (d) => d.nodes.pop(),
      (d) => (d.nodes[1].goal = 'Test more'),
      (d) => (d.nodes[1].goal = 'Test more'),
      ['nodes[b]'],
    ],
  ])('%s', (_, mine, theirs, merged, clashes) => {
    const out = rebaseEdits(edit(mine), read, edit(theirs));
    expect(out).toEqual({ rebased: edit(merged), clashes });
  });
});
