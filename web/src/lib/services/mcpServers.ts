// The MCP section's server data: each CLI's install state, the configured servers, and the
// servers the Codex runtime reports with their tools.

import { useCallback, useEffect, useState } from 'react';
import { useLatest } from '../requests/latest';
import { bridge } from '../bridge';
import type { EngineStatus, McpServerEntry } from '../bridge/contract.gen';
import { errorText } from './externalFiles';

export interface RuntimeServer {
  name: string;
  auth: string | null;
  tools: string[];
  resources: number;
  templates: number;
}

// The runtime's listing is the Codex server's own answer, passed on as it came: read it leniently.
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

/** The three listings, read together when `workspaceId` changes and on `refresh`; the latest wins. */
export function useMcpListings(workspaceId: string | null) {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [engines, setEngines] = useState<EngineStatus[]>([]);
  const [servers, setServers] = useState<McpServerEntry[]>([]);
  const [runtime, setRuntime] = useState<RuntimeServer[]>([]);
  const ticket = useLatest();

  const refresh = useCallback(async () => {
    const mine = ticket.take();
    setLoading(true);
    try {
      const [e, s, r] = await Promise.all([
        bridge.detectEngines(),
        bridge.listGlobalMcpServers(),
        bridge.listCodexMcpRuntimeServers(workspaceId),
      ]);
      if (!ticket.holds(mine)) return;
      setEngines(e ?? []);
      setServers(s ?? []);
      setRuntime(readRuntimeListing(r));
      setError(null);
    } catch (e) {
      if (ticket.holds(mine)) setError(errorText(e));
    } finally {
      if (ticket.holds(mine)) setLoading(false);
    }
  }, [workspaceId, ticket]);

  useEffect(() => {
    void Promise.resolve().then(refresh);
  }, [refresh]);

  return { loading, error, engines, servers, runtime, refresh };
}
