// The Learn tab: eight topic cards of beginner commands; pressing one shows
// it in the command list's detail pane.
import { useTranslate } from "../i18n";
import { commandEntry, type CommandDictionary } from "./commandDictionary";
import { learnCategories, shortDescription } from "./commandMatching";

export interface LearnCardsProps {
  dictionary: CommandDictionary | null;
  onLearn: (name: string) => void;
}

export function LearnCards({ dictionary, onLearn }: LearnCardsProps) {
  const t = useTranslate();
  return (
    <div className="learn-grid">
      {learnCategories.map((category) => (
        <div key={category.id} className="learn-card">
          <h4>{t(`learn.${category.id}.title`)}</h4>
          <div className="learn-intro">{t(`learn.${category.id}.intro`)}</div>
          {category.commands.map((name) => {
            const entry = dictionary ? commandEntry(dictionary, name) : undefined;
            return (
              entry && (
                <div key={name} className="learn-line">
                  <button type="button" className="learn-cmd" onClick={() => onLearn(name)}>
                    {name}
                  </button>{" "}
                  <span className="cmd-desc">{shortDescription(entry.desc)}</span>
                </div>
              )
            );
          })}
        </div>
      ))}
    </div>
  );
}
