// The workflow editor's node record and the rules on its graph: the loop test while editing, the
// check before saving, node removal and the automatic layout.

export type Branch = 'success' | 'fail';

export interface NodeLayout {
  x: number;
  y: number;
}

export interface WorkflowEditorNode {
  id: string;
  label: string;
  goal: string;
  expectedOutcome: string;
  executionMode: string;
  permissionProfile: string;
  reuseSession: boolean;
  successNodeId: string;
  failNodeId: string;
  layout: NodeLayout;
}

export function gridLayout(index: number): NodeLayout {
  return { x: 120 + (index % 3) * 360, y: 120 + Math.floor(index / 3) * 240 };
}

export function newNode(index: number, now: number = Date.now()): WorkflowEditorNode {
  return {
    id: `wf-node-${now}-${Math.floor(Math.random() * 1000)}`,
    label: `节点 ${index + 1}`,
    goal: '',
    expectedOutcome: '',
    executionMode: 'inherit',
    permissionProfile: 'inherit',
    reuseSession: true,
    successNodeId: '',
    failNodeId: '',
    layout: gridLayout(index),
  };
}

const key = (branch: Branch) => (branch === 'success' ? 'successNodeId' : 'failNodeId');

export function routesOf(node: WorkflowEditorNode): { branch: Branch; to: string }[] {
  const routes: { branch: Branch; to: string }[] = [];
  if (node.successNodeId) routes.push({ branch: 'success', to: node.successNodeId });
  if (node.failNodeId) routes.push({ branch: 'fail', to: node.failNodeId });
  return routes;
}

export const nodeName = (n: WorkflowEditorNode) => n.label.trim() || n.id;

export function setRoute(
  nodes: readonly WorkflowEditorNode[],
  id: string,
  branch: Branch,
  target: string,
): WorkflowEditorNode[] {
  return nodes.map((n) => (n.id === id ? { ...n, [key(branch)]: target } : n));
}

/** True when `from` is reachable from `to` (a node reaches itself). */
export function closesLoop(nodes: readonly WorkflowEditorNode[], from: string, to: string): boolean {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const seen = new Set<string>();
  const stack = [to];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (id === from) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    const node = byId.get(id);
    if (node) for (const r of routesOf(node)) stack.push(r.to);
  }
  return false;
}

export function removeNode(nodes: readonly WorkflowEditorNode[], id: string): WorkflowEditorNode[] {
  return nodes
    .filter((n) => n.id !== id)
    .map((n) => ({
      ...n,
      successNodeId: n.successNodeId === id ? '' : n.successNodeId,
      failNodeId: n.failNodeId === id ? '' : n.failNodeId,
    }));
}

export function checkGraph(nodes: readonly WorkflowEditorNode[], entryId: string): string | null {
  if (nodes.length === 0) return '工作流至少需要一个节点。';
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const entry = byId.get(entryId);
  if (!entry) return '请设置一个有效的入口节点。';
  for (const n of nodes)
    for (const r of routesOf(n)) {
      if (r.to === n.id) return `节点“${nodeName(n)}”的 ${r.branch} 路由不能指向自己。`;
      if (!byId.has(r.to)) return `节点“${nodeName(n)}”的 ${r.branch} 路由指向了不存在的节点。`;
    }
  const finished = new Set<string>();
  const path: WorkflowEditorNode[] = [];
  const onPath = new Set<string>();
  const walk = (n: WorkflowEditorNode): string | null => {
    path.push(n);
    onPath.add(n.id);
    for (const r of routesOf(n)) {
      const next = byId.get(r.to)!;
      if (onPath.has(next.id))
        return `当前工作流存在环路：${[...path, next].map(nodeName).join(' -> ')}。请改为无环路由。`;
      if (finished.has(next.id)) continue;
      const found = walk(next);
      if (found) return found;
    }
    path.pop();
    onPath.delete(n.id);
    finished.add(n.id);
    return null;
  };
  const loop = walk(entry);
  if (loop) return loop;
  const unreached = nodes.filter((n) => !finished.has(n.id));
  if (unreached.length > 0) return `存在从入口不可达的节点：${unreached.map(nodeName).join('、')}。`;
  return null;
}

export function autoLayout(
  nodes: readonly WorkflowEditorNode[],
  entryId?: string | null,
): WorkflowEditorNode[] {
  if (nodes.length === 0) return [];
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const start = (entryId && byId.get(entryId)) || nodes[0];
  const placed = new Map<string, NodeLayout>();
  const rows: number[] = [];
  const queue: { id: string; level: number }[] = [{ id: start.id, level: 0 }];
  const queued = new Set([start.id]);
  let deepest = 0;
  while (queue.length > 0) {
    const { id, level } = queue.shift()!;
    const row = rows[level] ?? 0;
    rows[level] = row + 1;
    deepest = Math.max(deepest, level);
    placed.set(id, { x: 120 + level * 300, y: 120 + row * 180 });
    const node = byId.get(id)!;
    for (const target of [node.successNodeId, node.failNodeId]) {
      if (!target || queued.has(target) || !byId.has(target)) continue;
      queued.add(target);
      queue.push({ id: target, level: level + 1 });
    }
  }
  let spare = 0;
  return nodes.map((n) => {
    const layout = placed.get(n.id);
    if (layout) return { ...n, layout };
    const column = deepest + 1 + Math.floor(spare / 3);
    const row = spare % 3;
    spare++;
    return { ...n, layout: { x: 120 + column * 300, y: 120 + row * 180 } };
  });
}
