// The Codex runtime's MCP listing, read into server entries, and the static servers per tab.

export interface RuntimeServer {
  name: string;
  auth: string | null;
  tools: string[];
  resources: number;
  templates: number;
}

export interface StaticServer {
  name: string;
  enabled?: boolean;
  transport?: string | null;
  command?: string | null;
  url?: string | null;
  argsCount?: number;
  source?: string;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

function authLabel(entry: Record<string, unknown>): string | null {
  const raw = entry.authStatus ?? entry.auth_status;
  if (typeof raw === 'string') return raw;
  if (isObject(raw) && raw.status !== undefined && raw.status !== null)
    return String(raw.status).trim() || null;
  return null;
}

export function readRuntimeListing(value: unknown): RuntimeServer[] {
  if (!isObject(value)) return [];
  const body = isObject(value.result) ? value.result : value;
  if (!Array.isArray(body.data)) return [];
  const servers: RuntimeServer[] = [];
  for (const entry of body.data) {
    if (!isObject(entry) || typeof entry.name !== 'string' || !entry.name.trim()) continue;
    const name = entry.name.trim();
    const prefix = `mcp__${name}__`.toLowerCase();
    const tools = Object.keys(isObject(entry.tools) ? entry.tools : {})
      .map((k) => (k.toLowerCase().startsWith(prefix) ? k.slice(prefix.length) : k))
      .sort((a, b) => a.localeCompare(b));
    const templates = Array.isArray(entry.resourceTemplates)
      ? entry.resourceTemplates.length
      : Array.isArray(entry.resource_templates)
        ? entry.resource_templates.length
        : 0;
    servers.push({
      name,
      auth: authLabel(entry),
      tools,
      resources: Array.isArray(entry.resources) ? entry.resources.length : 0,
      templates,
    });
  }
  return servers;
}

export function staticServersOf(servers: StaticServer[], tab: 'claude' | 'codex' | 'gemini'): StaticServer[] {
  const source = tab === 'claude' ? 'claude_json' : 'brisgel_config';
  return servers.filter((s) => s.source === source);
}

/** The endpoint a row shows: the command, else the address, else nothing. */
export function endpointOf(s: StaticServer): { label: '命令' | '地址' | '端点'; value: string } {
  if (s.command?.trim()) return { label: '命令', value: s.command };
  if (s.url?.trim()) return { label: '地址', value: s.url };
  return { label: '端点', value: '无' };
}
