import { RouteFrame } from '../../components/RouteFrame';

export function JobEditor() {
  return <RouteFrame name="job-editor" />;
}
