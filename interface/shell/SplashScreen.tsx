// First thing drawn while the app boots; it must not wait on anything but the icon itself.
// The "velomir-splash-painted" mark lets start-up be measured from outside the page.
function markPainted() {
  requestAnimationFrame(() => {
    performance.mark('velomir-splash-painted');
  });
}

export function SplashScreen() {
  return (
    <div className="splash-screen">
      <img
        className="splash-icon"
        src="/velomir-icon.png"
        alt="Velomir"
        width={64}
        height={64}
        draggable={false}
        onLoad={markPainted}
      />
    </div>
  );
}
