// The static MCP servers per tab and what a row shows of one; the Codex runtime's listing is read
// where it is loaded.

import type { McpServerEntry } from '../../../lib/bridge/contract.gen';
import type { CliId } from '../../../lib/clis';

export { readRuntimeListing, type RuntimeServer } from '../../../lib/services/mcpServers';

export type StaticServer = McpServerEntry;

// The listing's source of each CLI's static servers.
const STATIC_SOURCES: Record<CliId, string> = {
  claude: 'claude_json',
  codex: 'brisgel_config',
  gemini: 'brisgel_config',
};

export function staticServersOf(servers: StaticServer[], tab: CliId): StaticServer[] {
  const source = STATIC_SOURCES[tab];
  return servers.filter((s) => s.source === source);
}

/** The endpoint a row shows: the command, else the address, else nothing. */
export function endpointOf(s: StaticServer): { label: '命令' | '地址' | '端点'; value: string } {
  if (s.command?.trim()) return { label: '命令', value: s.command };
  if (s.url?.trim()) return { label: '地址', value: s.url };
  return { label: '端点', value: '无' };
}
