// Targets of the route table's redirects; the query string is carried over.

export function agentsSettingsTarget(search: string): string {
  const query = search.startsWith('?') ? search.slice(1) : search;
  return `/settings?${query ? `${query}&` : ''}section=agents`;
}

export function providerSettingsTarget(search: string, serviceType?: string, providerId?: string): string {
  const base =
    serviceType !== undefined && providerId !== undefined
      ? `/settings/model-providers/${serviceType}/${providerId}`
      : '/settings/model-providers';
  return `${base}${search}`;
}
