// The page's root component. The app frame fills it in.
export default function App() {
  return <div className="app" data-testid="app" />;
}
