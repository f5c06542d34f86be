// Agent icons: twelve illustrated avatars and the older robot icons, drawn as React SVG elements.

import { useEffect, useState, type ReactElement } from 'react';

interface Avatar {
  id: string;
  label: string;
  description: string;
  bgStart: string;
  bgEnd: string;
  glow: string;
  skin: string;
  hair: string;
  jacket: string;
  accent: string;
  brow: string;
  accessory: string;
}

function avatar(id: string, label: string, description: string, colours: string, accessory: string): Avatar {
  const [bgStart, bgEnd, glow, skin, hair, jacket, accent, brow] = colours.split(' ');
  return { id, label, description, bgStart, bgEnd, glow, skin, hair, jacket, accent, brow, accessory };
}

export const AVATARS: Avatar[] = [
  avatar(
    'avatar-scout-01',
    '潮汐侦察员',
    '青绿脉冲，轻快灵动。',
    '#083344 #14b8a6 #5eead4 #f4c7a1 #062b33 #0f766e #facc15 #d97706',
    'spark',
  ),
  avatar(
    'avatar-builder-02',
    '琥珀工匠',
    '暖金层次，偏执行型。',
    '#4c1d06 #f59e0b #fdba74 #f7d4b4 #5b3716 #9a3412 #fde68a #ea580c',
    'visor',
  ),
  avatar(
    'avatar-analyst-03',
    '深海分析师',
    '冷蓝渐层，理性干净。',
    '#172554 #2563eb #93c5fd #ebc8a9 #0f172a #1d4ed8 #bfdbfe #2563eb',
    'halo',
  ),
  avatar(
    'avatar-pilot-04',
    '霓虹领航员',
    '洋红与蓝绿，速度感更强。',
    '#581c87 #ec4899 #f5d0fe #f3c9a8 #3b0764 #be185d #67e8f9 #db2777',
    'headset',
  ),
  avatar(
    'avatar-orbit-05',
    '轨道协调员',
    '蓝紫冷光，结构清晰。',
    '#312e81 #6366f1 #c4b5fd #f1c5a0 #1e1b4b #4338ca #e0e7ff #6366f1',
    'halo',
  ),
  avatar(
    'avatar-ranger-06',
    '风暴游侠',
    '墨绿冷灰，偏探索气质。',
    '#052e2b #0f766e #99f6e4 #e8bc96 #022c22 #115e59 #ccfbf1 #0d9488',
    'leaf',
  ),
  avatar(
    'avatar-zenith-07',
    '顶点策展人',
    '樱粉与石墨，偏审美导向。',
    '#4a044e #f472b6 #fbcfe8 #f6cfb2 #3f0d2f #9d174d #fdf2f8 #ec4899',
    'crown',
  ),
  avatar(
    'avatar-signal-08',
    '信号调度官',
    '湖蓝明亮，界面感很强。',
    '#0f172a #06b6d4 #67e8f9 #efc7a6 #082f49 #0e7490 #ecfeff #0891b2',
    'visor',
  ),
  avatar(
    'avatar-comet-09',
    '彗星快反者',
    '深空紫和亮橙，对比明显。',
    '#1f1147 #8b5cf6 #ddd6fe #f2caa7 #1e1b4b #6d28d9 #fb923c #7c3aed',
    'spark',
  ),
  avatar(
    'avatar-ember-10',
    '余烬策士',
    '砖红与金黄，情绪更饱满。',
    '#431407 #ef4444 #fdba74 #f0c29b #3f1d12 #b91c1c #fde047 #dc2626',
    'crown',
  ),
  avatar(
    'avatar-grove-11',
    '林地顾问',
    '松绿渐变，柔和稳定。',
    '#14532d #22c55e #bbf7d0 #eec49d #16351f #15803d #fef08a #16a34a',
    'leaf',
  ),
  avatar(
    'avatar-lumen-12',
    '流明主持人',
    '奶白与电蓝，偏未来感。',
    '#1e293b #38bdf8 #bae6fd #f6cfaf #0f172a #0284c7 #f8fafc #38bdf8',
    'headset',
  ),
];

export const AVATAR_PICKER = AVATARS.map(({ id, label, description }) => ({ id, label, description }));
export const DEFAULT_AGENT_ICON = 'avatar-scout-01';

const VALID_IDS = new Set([
  'codicon-hubot',
  'codicon-robot',
  ...Array.from({ length: 15 }, (_, i) => `agent-robot-${String(i + 1).padStart(2, '0')}`),
  ...AVATARS.map((a) => a.id),
]);

export function normalizeIconId(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  if (!trimmed) return null;
  if (VALID_IDS.has(trimmed)) return trimmed;
  const prefixed = trimmed.startsWith('codicon-') ? trimmed : `codicon-${trimmed}`;
  return VALID_IDS.has(prefixed) ? prefixed : null;
}

/** 32-bit FNV-1a over the code points. */
export function seedHash(seed: string): number {
  let hash = 2166136261;
  for (const ch of seed) {
    hash ^= ch.codePointAt(0) ?? 0;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export function pickBySeed(seed: string | null | undefined, fallback = DEFAULT_AGENT_ICON): string {
  const trimmed = seed?.trim() ?? '';
  if (!trimmed) return fallback;
  return AVATARS[seedHash(trimmed) % AVATARS.length].id;
}

export function iconOrSeed(
  icon: unknown,
  seed: string | null | undefined,
  fallback = DEFAULT_AGENT_ICON,
): string {
  return normalizeIconId(icon) ?? pickBySeed(seed, fallback);
}

export function iconOfAgent(
  agent: { id?: string | null; name?: string | null; icon?: string | null } | null | undefined,
  fallback = DEFAULT_AGENT_ICON,
): string {
  if (!agent) return fallback;
  return normalizeIconId(agent.icon) ?? pickBySeed(agent.id?.trim() || agent.name?.trim() || '', fallback);
}

const ROBOT_PALETTES = [
  ['#dbeafe', '#60a5fa', '#0f172a'],
  ['#ede9fe', '#8b5cf6', '#1e1b4b'],
  ['#ccfbf1', '#14b8a6', '#042f2e'],
  ['#fce7f3', '#f472b6', '#4a044e'],
  ['#fef3c7', '#f59e0b', '#451a03'],
];

export function robotShape(id: string) {
  const tail = Number(id.slice(-2));
  const n = /^\d\d$/.test(id.slice(-2)) && Number.isFinite(tail) ? tail : id === 'codicon-hubot' ? 2 : 1;
  const [background, middle, dark] = ROBOT_PALETTES[n % 5];
  return {
    n,
    palette: n % 5,
    background,
    middle,
    dark,
    antenna: 3 + (n % 3) * 0.35,
    eyeWidth: n % 2 === 0 ? 1.5 : 1.1,
    mouthY: 13.2 + (n % 2) * 0.2,
  };
}

// An icon moves only while what it stands for is happening (or under the pointer): an endless
// animation keeps the page laying out and painting for as long as it is open.
const pulse = (moving: boolean, attr: string, values: string, dur: string) =>
  moving ? <animate attributeName={attr} values={values} dur={dur} repeatCount="indefinite" /> : null;

const sway = (moving: boolean, type: string, values: string, dur: string) =>
  moving ? (
    <animateTransform
      attributeName="transform"
      type={type}
      values={values}
      dur={dur}
      repeatCount="indefinite"
    />
  ) : null;

function accessory(a: Avatar, moving: boolean): ReactElement | null {
  const fill = a.accent;
  switch (a.accessory) {
    case 'spark':
      return (
        <g transform="translate(17.3 7.2)" opacity={0.96}>
          <path d="M0 -2.2 L0.6 -0.6 L2.2 0 L0.6 0.6 L0 2.2 L-0.6 0.6 L-2.2 0 L-0.6 -0.6 Z" fill={fill}>
            {sway(moving, 'scale', '1;1.12;1', '3.4s')}
          </path>
        </g>
      );
    case 'visor':
      return <rect x={8.2} y={8.8} width={7.6} height={1.9} rx={0.95} fill={fill} opacity={0.92} />;
    case 'headset':
      return (
        <g opacity={0.9}>
          <path d="M7.6 11.2 A4.4 4.4 0 0 1 16.4 11.2" fill="none" stroke={fill} strokeWidth={1.2} />
          <rect x={7.1 - 0.55} y={11.2 - 1.1} width={1.1} height={2.2} rx={0.55} fill={fill} />
          <rect x={15.8 - 0.55} y={11.2 - 1.1} width={1.1} height={2.2} rx={0.55} fill={fill} />
        </g>
      );
    case 'crown':
      return <path d="M9.6 7.6 L9.4 5.4 L10.8 6.4 L12 4.8 L13.2 6.4 L14.6 5.4 L14.4 7.6 Z" fill={fill} />;
    case 'leaf':
      return (
        <path d="M16 7 C16.2 5 17.8 4.2 19.2 4.4 C19 6 17.8 7.4 16 7 Z" fill={fill} opacity={0.96}>
          {sway(moving, 'rotate', '0 16 7;6 16 7;0 16 7', '4.2s')}
        </path>
      );
    case 'halo':
      return (
        <ellipse cx={12} cy={5.8} rx={3.2} ry={1.15} fill="none" stroke={fill} strokeWidth={1.1}>
          {pulse(moving, 'opacity', '0.7;1;0.7', '3.2s')}
        </ellipse>
      );
    default:
      return null;
  }
}

function AvatarImage({ a, moving }: { a: Avatar; moving: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width="100%" height="100%" xmlns="http://www.w3.org/2000/svg">
      <defs>
        <linearGradient id={`${a.id}-bg`} x1={3} y1={3} x2={21} y2={21} gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor={a.bgStart} />
          <stop offset="1" stopColor={a.bgEnd} />
        </linearGradient>
        <radialGradient
          id={`${a.id}-glow`}
          cx={18}
          cy={6}
          r={10.2}
          gradientUnits="userSpaceOnUse"
          gradientTransform="rotate(137.2 18 6)"
        >
          <stop offset="0" stopColor={a.glow} stopOpacity={0.85} />
          <stop offset="1" stopColor={a.glow} stopOpacity={0} />
        </radialGradient>
      </defs>
      <rect x={2} y={2} width={20} height={20} rx={6} fill={`url(#${a.id}-bg)`} />
      <circle cx={18} cy={6} r={5.2} fill={`url(#${a.id}-glow)`}>
        {pulse(moving, 'opacity', '0.55;0.9;0.55', '4.4s')}
      </circle>
      <circle cx={6} cy={18} r={4.4} fill={a.accent} opacity={0.11}>
        {pulse(moving, 'r', '4.1;4.8;4.1', '4.8s')}
      </circle>
      {accessory(a, moving)}
      <g>
        {sway(moving, 'translate', '0 0;0 -0.65;0 0', '4.8s')}
        <path
          d="M7.1 19.2 L7.1 17 C7.1 15.5 8.6 14.45 10.2 14.45 L13.9 14.45 C15.5 14.45 17 15.5 17 17 L17 19.2 Z"
          fill={a.jacket}
        />
        <path d="M10.2 14.45 L12 16.4 L13.9 14.45 Z" fill={a.accent} opacity={0.34} />
        <circle cx={12} cy={10.4} r={3.55} fill={a.skin} />
        <path
          d="M8.45 10.2 C8.45 7.9 10 6.85 12 6.85 C14 6.85 15.55 7.9 15.55 10.2 C14.6 9 13.2 8.6 12 8.6 C10.8 8.6 9.4 9 8.45 10.2 Z"
          fill={a.hair}
        />
        <path
          d="M9.6 8.9 C10.6 8.3 11.4 8.2 12.6 8.5"
          fill="none"
          stroke={a.hair}
          strokeWidth={1.1}
          opacity={0.72}
          strokeLinecap="round"
        />
        <circle cx={10.65} cy={10.72} r={0.36} fill="#1f2937" />
        <circle cx={13.35} cy={10.72} r={0.36} fill="#1f2937" />
        <path
          d="M10.45 12.55 Q12 13.6 13.55 12.55"
          fill="none"
          stroke={a.brow}
          strokeWidth={0.9}
          strokeLinecap="round"
        />
      </g>
    </svg>
  );
}

function RobotImage({ id, moving }: { id: string; moving: boolean }) {
  const r = robotShape(id);
  const line = { stroke: r.dark, strokeLinecap: 'round' as const, strokeWidth: 1.15, fill: 'none' };
  return (
    <svg viewBox="0 0 24 24" width="100%" height="100%" xmlns="http://www.w3.org/2000/svg">
      <rect x={2} y={2} width={20} height={20} rx={6} fill={r.background} />
      <line x1={12} y1={4.1} x2={12} y2={4.1 + r.antenna} {...line} />
      <circle cx={12} cy={3.5} r={1} fill={r.middle}>
        {pulse(moving, 'r', '0.92;1.16;0.92', '2.4s')}
      </circle>
      <rect
        x={5.1}
        y={7.2}
        width={13.8}
        height={8.8}
        rx={3.2}
        fill="#fff"
        stroke={r.dark}
        strokeWidth={1.15}
      />
      <rect x={8.1} y={10} width={r.eyeWidth} height={1.65} rx={0.52} fill={r.middle} />
      <rect x={14.8 - r.eyeWidth} y={10} width={r.eyeWidth} height={1.65} rx={0.52} fill={r.middle} />
      <line x1={9.4} y1={r.mouthY} x2={14.6} y2={r.mouthY} {...line} />
      <path d="M5.1 10.8 L4.2 10.8 L4.2 12.2" {...line} />
      <path d="M18.9 10.8 L19.8 10.8 L19.8 12.2" {...line} />
      <line x1={10.1} y1={16} x2={10.1} y2={18.55} {...line} />
      <line x1={13.9} y1={16} x2={13.9} y2={18.55} {...line} />
    </svg>
  );
}

export function AgentIconImage({ id, moving = false }: { id: string; moving?: boolean }) {
  const normalized = normalizeIconId(id);
  if (!normalized) return null;
  const a = AVATARS.find((x) => x.id === normalized);
  return a ? <AvatarImage a={a} moving={moving} /> : <RobotImage id={normalized} moving={moving} />;
}

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(
    () => typeof window !== 'undefined' && !!window.matchMedia?.(REDUCED_MOTION).matches,
  );
  useEffect(() => {
    const query = window.matchMedia?.(REDUCED_MOTION);
    if (!query) return;
    const changed = () => setReduced(query.matches);
    query.addEventListener('change', changed);
    return () => query.removeEventListener('change', changed);
  }, []);
  return reduced;
}

export interface AgentIconProps {
  icon?: string | null;
  seed?: string | null;
  fallback?: string;
  size?: number;
  title?: string;
  decorative?: boolean;
  /** What the icon stands for is happening now (its turn runs): only then, or under the pointer, does it move. */
  active?: boolean;
}

export function AgentIcon({
  icon,
  seed,
  fallback = DEFAULT_AGENT_ICON,
  size = 16,
  title,
  decorative = true,
  active = false,
}: AgentIconProps) {
  const [hovered, setHovered] = useState(false);
  const reduced = useReducedMotion();
  const id =
    seed === undefined || seed === null
      ? (normalizeIconId(icon) ?? fallback)
      : iconOrSeed(icon, seed, fallback);
  return (
    <span
      className="agent-icon-svg inline-flex shrink-0 items-center justify-center"
      style={{ width: size, height: size }}
      title={title}
      aria-hidden={decorative ? true : undefined}
      role={decorative ? undefined : 'img'}
      aria-label={decorative ? undefined : title}
      data-agent-icon={id}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <AgentIconImage id={id} moving={(active || hovered) && !reduced} />
    </span>
  );
}
