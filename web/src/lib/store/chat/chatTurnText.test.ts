import { describe, expect, it } from 'vitest';
import {
  AGENT_ROLE_MARKER,
  appendAgentRoleSection,
  extractInlineImages,
  isGoalCommand,
  stripAgentRoleSection,
} from './chatTurnText';

describe('agent role section', () => {
  const agent = { id: 'a1', name: 'Reviewer', icon: 'codicon-eye', prompt: 'Be strict.' };

  it('appends name, icon and prompt separated by blank lines, and strips back to the display text', () => {
    const prompt = appendAgentRoleSection(' check this \n@a.ts ', agent);
    expect(prompt).toBe(
      `check this \n@a.ts\n\n${AGENT_ROLE_MARKER}\n\nAgent Name: Reviewer\n\nAgent Icon: codicon-eye\n\nBe strict.`,
    );
    expect(stripAgentRoleSection(prompt)).toBe('check this \n@a.ts');
  });

  it.each([
    ['no agent', appendAgentRoleSection(' text ', null), 'text'],
    [
      'marker already there',
      appendAgentRoleSection(`x\n${AGENT_ROLE_MARKER}\nAgent Name: Y`, agent),
      `x\n${AGENT_ROLE_MARKER}\nAgent Name: Y`,
    ],
  ])('leaves the text alone with %s', (_n, got, want) => expect(got).toBe(want));

  it.each([
    `Talk about ${AGENT_ROLE_MARKER}`,
    `x\n${AGENT_ROLE_MARKER}\nSomething else`,
    `x\n${AGENT_ROLE_MARKER}\nagent name:   `,
  ])('does not strip a marker without an agent line: %j', (text) =>
    expect(stripAgentRoleSection(text)).toBe(text),
  );
});

describe('goal command', () => {
  it.each([
    ['codex', '/goal ship it', true],
    ['codex', '/GOAL', true],
    ['codex', '/goals', false],
    ['auto', '/goal ship it', false],
    ['claude', '/goal x', false],
  ])('%s with %j is a goal command: %s', (cli, text, goal) => expect(isGoalCommand(cli, text)).toBe(goal));
});

describe('inline images', () => {
  it.each([
    [
      'markdown image with alt',
      'A ![plot](data:image/png;base64,QUJD\nREVG) B',
      'A  B',
      [
        {
          mediaType: 'image/png',
          base64Data: 'QUJDREVG',
          alt: 'plot',
          suggestedName: 'generated-image-1.png',
        },
      ],
    ],
    [
      'bare jpeg and svg',
      'x data:image/jpeg;base64,AAAA y\n\n\n\n"data:image/svg+xml;base64,BBBB"',
      'x [generated image saved as artifact] y\n\n"[generated image saved as artifact]"',
      [
        { mediaType: 'image/jpeg', alt: null, suggestedName: 'generated-image-1.jpg' },
        { mediaType: 'image/svg+xml', suggestedName: 'generated-image-2.svg' },
      ],
    ],
    ['data glued to text does not count', 'data:image/png;base64,AAAA!', 'data:image/png;base64,AAAA!', []],
    ['other media types do not count', 'data:image/tiff;base64,AAAA', 'data:image/tiff;base64,AAAA', []],
  ])('%s', (_n, text, cleaned, images) => {
    const got = extractInlineImages(text);
    expect(got.text).toBe(cleaned);
    expect(got.images).toHaveLength(images.length);
    images.forEach((image, i) => expect(got.images[i]).toMatchObject(image));
  });
});
