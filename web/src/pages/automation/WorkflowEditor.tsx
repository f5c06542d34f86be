import { RouteFrame } from '../../components/RouteFrame';

export function WorkflowEditor() {
  return <RouteFrame name="workflow-editor" />;
}
