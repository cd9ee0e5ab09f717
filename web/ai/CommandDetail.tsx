// One command of the reference: its name, description and examples, each
// example an editable code block that can be sent to the terminal.
import { useTranslate } from "../i18n";
import { CodeBlock } from "./CodeBlock";
import { commandEntry, useCommandDictionary } from "./commandDictionary";

export interface CommandDetailProps {
  name: string;
  onSend: (text: string) => boolean | Promise<boolean>;
  canSend: boolean;
}

export function CommandDetail({ name, onSend, canSend }: CommandDetailProps) {
  const t = useTranslate();
  const dictionary = useCommandDictionary();
  const entry = dictionary ? commandEntry(dictionary, name) : undefined;
  if (!entry) return <div className="cmd-detail empty-hint">{t("cmd.selectHint")}</div>;
  return (
    <div className="cmd-detail">
      <h3 className="cmd-detail-name">{name}</h3>
      <p className="cmd-detail-desc">{entry.desc}</p>
      {entry.examples.map((example, i) => (
        <div key={i} className="cmd-example">
          <div className="cmd-example-desc">{example.desc}</div>
          <CodeBlock code={example.cmd} lang="bash" onSend={onSend} canSend={canSend} />
        </div>
      ))}
    </div>
  );
}
