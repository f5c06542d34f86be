// A message block's fields read by name, whichever kind the block is: the views draw several kinds
// with one helper, and the name is checked against the keys the kinds have.

import type { ChatMessageBlock } from '../bridge/types';

/** Every key some kind of block has. */
export type BlockKey = ChatMessageBlock extends infer B ? (B extends unknown ? keyof B : never) : never;

/** The block's value under `key`; undefined when its kind has no such key. */
export function blockField(block: ChatMessageBlock, key: BlockKey): unknown {
  return Reflect.get(block, key);
}

/** The block's text under `key`: '' when its kind has none there. */
export function blockText(block: ChatMessageBlock, key: BlockKey): string {
  const value = blockField(block, key);
  return typeof value === 'string' ? value : '';
}

/** The block of one kind. */
export type BlockOf<K extends ChatMessageBlock['kind']> = Extract<ChatMessageBlock, { kind: K }>;
