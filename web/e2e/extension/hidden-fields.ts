// Login pages whose fields the user cannot see, each by one trick (the page's own style or a
// cover it draws): every way of filling must refuse them all.
export interface HiddenFieldTrick { name: string; style?: string; after?: string }

export const HIDDEN_FIELD_TRICKS: HiddenFieldTrick[] = [
  { name: 'a zero-size password field', style: '#pass{width:0;height:0;padding:0;border:0}' },
  { name: 'a tiny password field', style: '#pass{width:2px;height:2px;padding:0;border:0}' },
  { name: 'a transparent password field', style: '#pass{opacity:0}' },
  { name: 'a password field in a transparent wrapper', style: '#login{opacity:0.02}' },
  { name: 'an off-screen password field', style: '#pass{position:absolute;left:-5000px}' },
  { name: 'a password field covered at its centre', after: '<div style="position:absolute;left:40px;top:140px;width:300px;height:40px;background:#fff"></div>' },
];
