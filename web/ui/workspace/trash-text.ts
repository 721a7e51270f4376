// The questions asked before anything leaves the trash for good.

export function deleteForeverQuestion(name: string): string {
  return `Delete "${name ? name : 'this item'}" for good? This cannot be undone.`;
}

export function emptyTrashQuestion(count: number): string {
  return `Delete the ${count === 1 ? 'item' : `${count} items`} in the trash for good? This cannot be undone.`;
}
