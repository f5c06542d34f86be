// Prompt texts of a chat turn: the agent role section, the goal-command test, the hand-over
// wrapper, and the inline images taken out of a final reply.

import type { SelectedCustomAgent } from '../../bridge/types';
import { cliHas } from '../../clis';

export const AGENT_ROLE_MARKER = '## Agent Role and Instructions';

export function agentRoleSection(agent: SelectedCustomAgent): string {
  return [
    `Agent Name: ${agent.name}`,
    agent.icon ? `Agent Icon: ${agent.icon}` : '',
    agent.prompt?.trim() ?? '',
  ]
    .filter((part) => part !== '')
    .join('\n\n');
}

export function appendAgentRoleSection(text: string, agent: SelectedCustomAgent | null): string {
  const trimmed = text.trim();
  if (!agent || trimmed.includes(AGENT_ROLE_MARKER)) return trimmed;
  return [trimmed, AGENT_ROLE_MARKER, agentRoleSection(agent)].filter((part) => part !== '').join('\n\n');
}

export function stripAgentRoleSection(text: string): string {
  const at = text.lastIndexOf(AGENT_ROLE_MARKER);
  if (at < 0) return text;
  const rest = text.slice(at + AGENT_ROLE_MARKER.length).replace(/^\s+/, '');
  if (!rest || !/^agent (?:name|icon):\s*\S/i.test(rest)) return text;
  return text.slice(0, at).replace(/\s+$/, '');
}

export function isGoalCommand(selectedCli: string, typed: string): boolean {
  return cliHas(selectedCli, 'readsGoalCommand') && /^\/goal(?:\s|$)/i.test(typed);
}

export function withHandoffSummary(summary: string, prompt: string): string {
  return `<quarrow-handoff>\n${summary.trim()}\n</quarrow-handoff>\n\n<current-user-request>\n${prompt}\n</current-user-request>`;
}

export interface InlineImage {
  mediaType: string;
  base64Data: string;
  alt: string | null;
  suggestedName: string;
}

const IMAGE_TYPES = 'png|jpg|jpeg|webp|gif|bmp|svg\\+xml';
const DATA_URL = `data:(image/(?:${IMAGE_TYPES}));base64,([A-Za-z0-9+/=\\r\\n]+)`;
const BOUNDARY = `(?=[\\s)\\]}>"']|$)`;
// A Markdown image or link around a data address, or the bare address.
const INLINE_IMAGE = new RegExp(
  `(!?\\[([^\\]]*)\\]\\(\\s*${DATA_URL}${BOUNDARY}\\s*\\))|${DATA_URL}${BOUNDARY}`,
  'gi',
);

function extensionFor(mediaType: string): string {
  const type = mediaType.toLowerCase().slice('image/'.length);
  if (type === 'jpeg' || type === 'jpg') return 'jpg';
  if (type === 'webp' || type === 'gif' || type === 'bmp') return type;
  if (type === 'svg+xml') return 'svg';
  return 'png';
}

export function extractInlineImages(text: string): { text: string; images: InlineImage[] } {
  const images: InlineImage[] = [];
  const cleaned = text.replace(
    INLINE_IMAGE,
    (whole, markdown: string | undefined, alt: string | undefined, mdType, mdData, bareType, bareData) => {
      const mediaType = String(markdown ? mdType : bareType);
      const data = String(markdown ? mdData : bareData).replace(/\s+/g, '');
      if (!data) return whole;
      const number = images.length + 1;
      images.push({
        mediaType,
        base64Data: data,
        alt: markdown ? alt?.trim() || null : null,
        suggestedName: `generated-image-${number}.${extensionFor(mediaType)}`,
      });
      return markdown ? '' : '[generated image saved as artifact]';
    },
  );
  if (images.length === 0) return { text, images };
  return { text: cleaned.replace(/\n{3,}/g, '\n\n').trim(), images };
}
