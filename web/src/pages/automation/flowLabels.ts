// The canvas library's own control and keyboard texts, in the page's language.

import type { ReactFlowProps } from '@xyflow/react';

export const FLOW_LABELS: ReactFlowProps['ariaLabelConfig'] = {
  'node.a11yDescription.default':
    '按 Enter 或空格选中节点，再用方向键移动它；按 Delete 删除，按 Escape 取消。',
  'node.a11yDescription.keyboardDisabled': '按 Enter 或空格选中节点；按 Delete 删除，按 Escape 取消。',
  'node.a11yDescription.ariaLiveMessage': ({
    direction,
    x,
    y,
  }: {
    direction: string;
    x: number;
    y: number;
  }) =>
    `已向${{ up: '上', down: '下', left: '左', right: '右' }[direction] ?? direction}移动选中的节点，新位置 x: ${x}，y: ${y}`,
  'edge.a11yDescription.default': '按 Enter 或空格选中连接线，再按 Delete 删除，按 Escape 取消。',
  'controls.ariaLabel': '画布控制',
  'controls.zoomIn.ariaLabel': '放大',
  'controls.zoomOut.ariaLabel': '缩小',
  'controls.fitView.ariaLabel': '适应画布',
  'controls.interactive.ariaLabel': '切换可交互',
  'minimap.ariaLabel': '小地图',
  'handle.ariaLabel': '连接点',
};
