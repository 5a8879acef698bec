<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>tovra::CommandLine</name>
    <message>
        <source>tovra-rf-tool: --lang needs a language: %1
</source>
        <translation>tovra-rf-tool: --lang braucht eine Sprache: %1
</translation>
    </message>
    <message>
        <source>tovra-rf-tool: the window does not speak &apos;%1&apos;; --lang takes one of: %2
</source>
        <translation>tovra-rf-tool: Das Fenster gibt es nicht in „%1“; --lang nimmt eine von: %2
</translation>
    </message>
    <message>
        <source>Usage: tovra-rf-tool [OPTIONS]

Opens the TOVRA RF Tool window, for reading and writing the settings of a LoRa radio
modem module on a serial port: pick the port, press Open, then Read All or Write All.

Options:
  -h, --help       Print this help and exit
  -v, --version    Print the version and exit
  --lang LANGUAGE  Show the window in LANGUAGE: %1
                   (default: the system&apos;s language, else English)
  --port PORT      Select PORT in the port list (default: the first)

Qt&apos;s own options apply too, for example -platform offscreen or -style Fusion.
The same work from a terminal or a script: tovra-rf (see tovra-rf --help).
</source>
        <extracomment>The window program&apos;s --help. The options, commands and examples stay as they are; %1 is the list of languages, e.g. &quot;en, de, zh_CN&quot;.</extracomment>
        <translation>Aufruf: tovra-rf-tool [OPTIONEN]

Öffnet das Fenster von TOVRA RF Tool zum Lesen und Schreiben der Einstellungen eines
LoRa-Funkmodems an einer seriellen Schnittstelle: Port wählen, „Öffnen“ drücken,
dann „Alle lesen“ oder „Alle schreiben“.

Optionen:
  -h, --help       Diese Hilfe ausgeben und beenden
  -v, --version    Die Version ausgeben und beenden
  --lang SPRACHE   Das Fenster in SPRACHE zeigen: %1
                   (Vorgabe: die Sprache des Systems, sonst Englisch)
  --port PORT      PORT in der Portliste wählen (Vorgabe: der erste)

Auch die Optionen von Qt gelten, zum Beispiel -platform offscreen oder -style Fusion.
Dieselbe Arbeit im Terminal oder in einem Skript: tovra-rf (siehe tovra-rf --help).
</translation>
    </message>
    <message>
        <source>tovra-rf-tool: --port needs a port, as the port list names it
</source>
        <translation>tovra-rf-tool: --port braucht einen Port, wie ihn die Portliste nennt
</translation>
    </message>
</context>
<context>
    <name>tovra::Language</name>
    <message>
        <source>English</source>
        <extracomment>The name of the language of this translation, in that language.</extracomment>
        <translation>Deutsch</translation>
    </message>
</context>
<context>
    <name>tovra::ListTexts</name>
    <message>
        <source>NO</source>
        <extracomment>Parity none, in a list with 26 pixels for its text.</extracomment>
        <translation>NO</translation>
    </message>
    <message>
        <source>ODD</source>
        <extracomment>Parity odd, in a list with 26 pixels for its text.</extracomment>
        <translation>ODD</translation>
    </message>
    <message>
        <source>EVEN</source>
        <extracomment>Parity even, in a list with 26 pixels for its text.</extracomment>
        <translation>EVEN</translation>
    </message>
    <message>
        <source>Normal</source>
        <extracomment>RF mode, in a list with 42 pixels for its text.</extracomment>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Saving</source>
        <extracomment>RF mode: power saving, in a list with 42 pixels for its text.</extracomment>
        <translation>Sparen</translation>
    </message>
</context>
<context>
    <name>tovra::RadioTooltips</name>
    <message>
        <source>%1 chips (SF%2) at %3: %4 bit/s, symbols of %5</source>
        <extracomment>%1 chips, spreading factor %2, bandwidth %3 (&quot;125K&quot;), bit rate %4, symbol time %5 (&quot;16.384 ms&quot;).</extracomment>
        <translation>%1 Chips (SF%2) bei %3: %4 bit/s, Symboldauer %5</translation>
    </message>
    <message>
        <source>%1 bytes: %2 on the air, at most %3 an hour</source>
        <extracomment>%1 bytes of payload, %2 their time on the air (&quot;61.696 ms&quot;), %3 how many such messages the region&apos;s duty cycle allows an hour.</extracomment>
        <translation>%1 Byte: %2 Sendezeit, höchstens %3 pro Stunde</translation>
    </message>
    <message>
        <source>%1 bytes: %2 on the air</source>
        <translation>%1 Byte: %2 Sendezeit</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt; %1</source>
        <translation>&lt;b&gt;Warnung:&lt;/b&gt; %1</translation>
    </message>
    <message>
        <source>No region set: TOVRA_RF_REGION (EU868, US915, ...) checks the band and its limits.</source>
        <translation>Keine Region eingestellt: TOVRA_RF_REGION (EU868, US915, ...) prüft das Band und seine Grenzwerte.</translation>
    </message>
    <message>
        <source>TOVRA_RF_REGION names no known region (&quot;%1&quot;); known: %2.</source>
        <translation>TOVRA_RF_REGION nennt keine bekannte Region („%1“); bekannt sind: %2.</translation>
    </message>
    <message>
        <source>Sensitivity: %1 (SX1276 datasheet: %2)</source>
        <extracomment>%1 the receiver&apos;s sensitivity by formula, %2 the one in Semtech&apos;s SX1276 datasheet for the same settings (&quot;-137 dBm&quot;).</extracomment>
        <translation>Empfindlichkeit: %1 (Datenblatt des SX1276: %2)</translation>
    </message>
    <message>
        <source>Sensitivity: %1</source>
        <extracomment>%1 the receiver&apos;s sensitivity (&quot;-137 dBm&quot;).</extracomment>
        <translation>Empfindlichkeit: %1</translation>
    </message>
    <message>
        <source>Assumed, as the module does not report them: coding rate 4/5, 8 preamble symbols, explicit header, CRC on, low-data-rate optimisation on (a symbol lasts 16 ms or more). Sensitivity: the noise in the bandwidth, a 6 dB noise figure and the spreading factor&apos;s SNR limit.</source>
        <translation>Angenommen, da das Modul sie nicht meldet: Coderate 4/5, 8 Präambelsymbole, expliziter Header, CRC an, Low-Data-Rate-Optimierung an (ein Symbol dauert 16 ms oder länger). Empfindlichkeit: berechnet aus dem Rauschen in der Bandbreite, einer Rauschzahl von 6 dB und der SNR-Grenze des Spreizfaktors.</translation>
    </message>
    <message>
        <source>Assumed, as the module does not report them: coding rate 4/5, 8 preamble symbols, explicit header, CRC on, low-data-rate optimisation off. Sensitivity: the noise in the bandwidth, a 6 dB noise figure and the spreading factor&apos;s SNR limit.</source>
        <translation>Angenommen, da das Modul sie nicht meldet: Coderate 4/5, 8 Präambelsymbole, expliziter Header, CRC an, Low-Data-Rate-Optimierung aus. Empfindlichkeit: berechnet aus dem Rauschen in der Bandbreite, einer Rauschzahl von 6 dB und der SNR-Grenze des Spreizfaktors.</translation>
    </message>
</context>
<context>
    <name>tovra::StatusTexts</name>
    <message>
        <source>Opened</source>
        <translation>Geöffnet</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>Geschlossen</translation>
    </message>
    <message>
        <source>Successful</source>
        <translation>Erfolgreich</translation>
    </message>
    <message>
        <source>Fail!</source>
        <translation>Fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Error:CheckSum!</source>
        <translation>Fehler: Prüfsumme!</translation>
    </message>
    <message>
        <source>Error:PortLost!</source>
        <translation>Fehler: Port verloren!</translation>
    </message>
    <message>
        <source>Error:TimeOut!</source>
        <translation>Fehler: Zeitüberschreitung!</translation>
    </message>
    <message>
        <source>Error:Ledger!</source>
        <translation>Fehler: Schreibprotokoll!</translation>
    </message>
    <message>
        <source>Error:NotVerified!</source>
        <translation>Fehler: Nicht verifiziert!</translation>
    </message>
    <message>
        <source>Error:NotWritten!</source>
        <translation>Fehler: Nicht geschrieben!</translation>
    </message>
    <message>
        <source>%1 baud, parity %2</source>
        <extracomment>%1 is a speed such as 115200, %2 a parity as its list shows it (&quot;NO&quot;, &quot;ODD&quot;, &quot;EVEN&quot;).</extracomment>
        <translation>%1 Baud, Parität %2</translation>
    </message>
    <message>
        <source>Error:NoServer!</source>
        <translation>Fehler: Kein Server!</translation>
    </message>
    <message>
        <source>Error:NoSuchPort!</source>
        <translation>Fehler: Port nicht gefunden!</translation>
    </message>
    <message>
        <source>Error:NotSerialPort!</source>
        <translation>Fehler: Kein serieller Port!</translation>
    </message>
    <message>
        <source>Error:PortBusy!</source>
        <translation>Fehler: Port belegt!</translation>
    </message>
    <message>
        <source>Error:NoPermission!</source>
        <translation>Fehler: Keine Berechtigung!</translation>
    </message>
    <message>
        <source>Error:LineSetting!</source>
        <translation>Fehler: Leitungseinstellung!</translation>
    </message>
    <message>
        <source>Error:OpenFailed!</source>
        <translation>Fehler: Öffnen fehlgeschlagen!</translation>
    </message>
    <message>
        <source>No reply within about 3 seconds.</source>
        <translation>Keine Antwort innerhalb von etwa 3 Sekunden.</translation>
    </message>
    <message>
        <source>The last Write All set the module&apos;s own UART to %1, but the port is open at %2: press Close, choose %3 in Usart and press Open.</source>
        <translation>Das letzte „Alle schreiben“ hat den UART des Moduls auf %1 gestellt, der Port ist aber mit %2 geöffnet: „Schließen“ drücken, unter „PC-Port“ %3 wählen und „Öffnen“ drücken.</translation>
    </message>
    <message>
        <source>This Write All set the module&apos;s own UART to %1; the module may have taken it and answered at that setting. Press Close, choose %2 in Usart, press Open and Read All to see.</source>
        <translation>Dieses „Alle schreiben“ hat den UART des Moduls auf %1 gestellt; das Modul hat die Einstellung vielleicht schon übernommen und damit geantwortet. Zum Nachsehen „Schließen“ drücken, unter „PC-Port“ %2 wählen, dann „Öffnen“ und „Alle lesen“ drücken.</translation>
    </message>
    <message>
        <source>Likely causes:</source>
        <translation>Wahrscheinliche Ursachen:</translation>
    </message>
    <message>
        <source>- the module&apos;s own speed or parity is not that of the server&apos;s line (its server sets the line of a socket:// port);</source>
        <translation>- Geschwindigkeit oder Parität des Moduls passen nicht zur Leitung des Servers (bei einem socket://-Port stellt der Server die Leitung ein);</translation>
    </message>
    <message>
        <source>- the module&apos;s own speed or parity is not the port&apos;s (%1);</source>
        <translation>- Geschwindigkeit oder Parität des Moduls passen nicht zu denen des Ports (%1);</translation>
    </message>
    <message>
        <source>- the module has no power, or its RX and TX are not wired;</source>
        <translation>- das Modul hat keinen Strom, oder RX und TX sind nicht angeschlossen;</translation>
    </message>
    <message>
        <source>- the port is not the module&apos;s port.</source>
        <translation>- der Port ist nicht der des Moduls.</translation>
    </message>
    <message>
        <source>- %1 is not the module&apos;s port.</source>
        <translation>- %1 ist nicht der Port des Moduls.</translation>
    </message>
    <message>
        <source>tovra-rf detect finds the module&apos;s speed and parity through the server&apos;s rfc2217:// port.</source>
        <translation>tovra-rf detect ermittelt Geschwindigkeit und Parität des Moduls über den rfc2217://-Port des Servers.</translation>
    </message>
    <message>
        <source>To find the module&apos;s speed and parity, press Close and run:</source>
        <translation>Um Geschwindigkeit und Parität des Moduls zu ermitteln, „Schließen“ drücken und dies ausführen:</translation>
    </message>
    <message>
        <source>Reopen at %1</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide; %1 is e.g. &quot;115200 EVEN&quot;.</extracomment>
        <translation>Neu öffnen: %1</translation>
    </message>
    <message>
        <source>Successful: the module took the new settings. Its own UART now runs at %1, but the port is open at %2, so the module will not understand the next request.</source>
        <translation>Erfolgreich: Das Modul hat die neuen Einstellungen übernommen. Sein UART läuft jetzt mit %1, der Port ist aber mit %2 geöffnet; das Modul wird die nächste Anfrage daher nicht verstehen.</translation>
    </message>
    <message>
        <source>The server sets the line of %1: set it to %2 there (for ser2net, in its configuration), then press Close and Open.</source>
        <translation>Der Server stellt die Leitung von %1 ein: Dort %2 einstellen (bei ser2net in seiner Konfiguration), dann „Schließen“ und „Öffnen“ drücken.</translation>
    </message>
    <message>
        <source>Press Close, choose BaudRate %1 and Parity %2 in Usart, and press Open.</source>
        <translation>„Schließen“ drücken, unter „PC-Port“ Baudrate %1 und Parität %2 wählen und „Öffnen“ drücken.</translation>
    </message>
    <message>
        <source>Recorded in %1; nothing was written.</source>
        <translation>In %1 festgehalten; nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>The ledger&apos;s password is left out: it is the one in the address the window was given (TOVRA_RF_LEDGER); give it with PGPASSWORD or in ~/.pgpass.</source>
        <translation>Das Passwort des Schreibprotokolls ist weggelassen: Es ist das aus der Adresse, die das Fenster erhielt (TOVRA_RF_LEDGER); mit PGPASSWORD oder in ~/.pgpass angeben.</translation>
    </message>
    <message>
        <source>The ledger&apos;s password comes from %1.</source>
        <translation>Das Passwort des Schreibprotokolls stammt aus %1.</translation>
    </message>
    <message>
        <source>The ledger %1 did not take the record of this Write All: %2.</source>
        <translation>Das Schreibprotokoll %1 hat den Eintrag dieses „Alle schreiben“ nicht aufgenommen: %2.</translation>
    </message>
    <message>
        <source>The settings from before are not recorded: tovra-rf restore cannot put them back. Free the ledger&apos;s disk before the next Write All.</source>
        <translation>Die vorherigen Einstellungen sind nicht festgehalten: tovra-rf restore kann sie nicht wiederherstellen. Vor dem nächsten „Alle schreiben“ Platz auf dem Datenträger des Schreibprotokolls schaffen.</translation>
    </message>
    <message>
        <source>The ledger cannot be written: %1.</source>
        <translation>Das Schreibprotokoll kann nicht geschrieben werden: %1.</translation>
    </message>
    <message>
        <source>The ledger %1 cannot be written: %2.</source>
        <translation>Das Schreibprotokoll %1 kann nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Nothing was written to the module: every Write All records the module&apos;s settings from before first, so that tovra-rf restore can put them back.</source>
        <translation>Nichts wurde auf das Modul geschrieben: Jedes „Alle schreiben“ hält zuerst die vorherigen Einstellungen des Moduls fest, damit tovra-rf restore sie wiederherstellen kann.</translation>
    </message>
    <message>
        <source>Free the disk, or set TOVRA_RF_LEDGER to a file that can be written and start the window again.</source>
        <translation>Platz auf dem Datenträger schaffen oder TOVRA_RF_LEDGER auf eine beschreibbare Datei setzen und das Fenster neu starten.</translation>
    </message>
    <message>
        <source>The checksum</source>
        <extracomment>The part of the frame to change, as the status bar names it in &quot;%1 makes %2!&quot;. Starts with a capital letter: it begins the panel&apos;s text.</extracomment>
        <translation>Die Prüfsumme</translation>
    </message>
    <message>
        <source>Recorded in %1 with the settings from before. To put them back, choose &quot;Undo the last Write All&quot; in the window&apos;s menu (Alt+Space), or press Close and run:
%2</source>
        <translation>Mit den vorherigen Einstellungen in %1 festgehalten. Um sie wiederherzustellen, im Fenstermenü (Alt+Leertaste) „Letztes ‚Alle schreiben‘ rückgängig machen“ wählen oder „Schließen“ drücken und dies ausführen:
%2</translation>
    </message>
    <message>
        <source>Put back the settings from before the write of %1.</source>
        <translation>Die Einstellungen von vor dem Schreiben von %1 wurden zurückgeholt.</translation>
    </message>
    <message>
        <source>Put back the settings from before the write of %1 (%2).</source>
        <extracomment>%1 is the time of the write undone, %2 its record, e.g. ledger.jsonl#12.</extracomment>
        <translation>Die Einstellungen von vor dem Schreiben vom %1 (%2) wurden zurückgeholt.</translation>
    </message>
    <message>
        <source>Written and verified by a read-back; the undo is recorded in %1 too.</source>
        <translation>Geschrieben und durch Rücklesen bestätigt; auch das Rückgängigmachen ist in %1 festgehalten.</translation>
    </message>
    <message>
        <source>Written, recorded</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: the Write All went out, was read back and is in the ledger with the settings from before.</extracomment>
        <translation>Geschrieben, vermerkt</translation>
    </message>
    <message>
        <source>Restored, recorded</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: the undo of a Write All went out, was read back and is in the ledger.</extracomment>
        <translation>Zurückgeholt, vermerkt</translation>
    </message>
    <message>
        <source>Error:NoRecord!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide.</extracomment>
        <translation>Fehler: Kein Eintrag!</translation>
    </message>
    <message>
        <source>Only %1–%2 MHz!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: the frequencies the module tunes.</extracomment>
        <translation>Nur %1–%2 MHz!</translation>
    </message>
    <message>
        <source>Only %1–%2!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: what a byte of an id holds.</extracomment>
        <translation>Nur %1–%2!</translation>
    </message>
    <message>
        <source>%1 makes %2!</source>
        <extracomment>In the status bar&apos;s middle panel, 150 pixels wide: %1 is a group&apos;s caption or &quot;the checksum&quot;, %2 two bytes such as &quot;0D 0A&quot; that would end or restart the frame.</extracomment>
        <translation>%1 ergibt %2!</translation>
    </message>
</context>
<context>
    <name>tovra::TMainForm</name>
    <message>
        <source>Close</source>
        <extracomment>The port&apos;s button, 57 pixels wide: closes the port.</extracomment>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>port</source>
        <extracomment>Accessible name of the port list, after the group&apos;s caption.</extracomment>
        <translation>Port</translation>
    </message>
    <message>
        <source>high byte</source>
        <translation>höherwertiges Byte</translation>
    </message>
    <message>
        <source>low byte</source>
        <translation>niederwertiges Byte</translation>
    </message>
    <message>
        <source>Writes the entry chosen in the Version list to the module</source>
        <translation>Schreibt den in der Versionsliste gewählten Eintrag auf das Modul</translation>
    </message>
    <message>
        <source>Reads the module&apos;s version into the Version list</source>
        <translation>Liest die Version des Moduls in die Versionsliste</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Logo</source>
        <translation>Logo</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>Öffnet die Website des Herstellers</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>About TOVRA RF Tool</source>
        <translation>Über TOVRA RF Tool</translation>
    </message>
    <message>
        <source>&lt;p&gt;Reads and writes the settings of a LoRa radio modem module on a serial port.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Liest und schreibt die Einstellungen eines LoRa-Funkmodems an einer seriellen Schnittstelle.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Home page: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;Homepage: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;The same work from a terminal or a script: &lt;tt&gt;tovra-rf&lt;/tt&gt; (&lt;tt&gt;tovra-rf --help&lt;/tt&gt;).&lt;/p&gt;</source>
        <translation>&lt;p&gt;Dieselbe Arbeit im Terminal oder in einem Skript: &lt;tt&gt;tovra-rf&lt;/tt&gt; (&lt;tt&gt;tovra-rf --help&lt;/tt&gt;).&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Language: %1 (%2). To choose another, start the window with &lt;tt&gt;--lang&lt;/tt&gt; and one of %3; without it, the window follows the system&apos;s language.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Sprache: %1 (%2). Für eine andere das Fenster mit &lt;tt&gt;--lang&lt;/tt&gt; und einer von %3 starten; ohne diese Option folgt das Fenster der Sprache des Systems.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Built with Qt %1.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Erstellt mit Qt %1.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>TOVRA RF TOOL---LORA Modem</source>
        <translation>TOVRA RF TOOL---LORA-Modem</translation>
    </message>
    <message>
        <source>Usart</source>
        <extracomment>The computer&apos;s own port settings; the caption must end before the port list, 58 pixels from its start.</extracomment>
        <translation>PC-Port</translation>
    </message>
    <message>
        <source>BaudRate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parität</translation>
    </message>
    <message>
        <source>RF_frequency</source>
        <translation>HF-Frequenz</translation>
    </message>
    <message>
        <source>RF_Factor</source>
        <translation>Spreizfaktor</translation>
    </message>
    <message>
        <source>Chips</source>
        <translation>Chips</translation>
    </message>
    <message>
        <source>RF_Mode</source>
        <translation>HF-Modus</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>RF_BW</source>
        <translation>Bandbreite</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Control</source>
        <translation>Steuerung</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Node ID</source>
        <translation>Knoten-ID</translation>
    </message>
    <message>
        <source>Net ID</source>
        <translation>Netz-ID</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Leistung</translation>
    </message>
    <message>
        <source>Serial Port Configuration</source>
        <translation>Serielle Schnittstelle des Moduls</translation>
    </message>
    <message>
        <source>Write All</source>
        <translation>Alle schreiben</translation>
    </message>
    <message>
        <source>Read All</source>
        <translation>Alle lesen</translation>
    </message>
    <message>
        <source>Not sent: %1 MHz is outside %2 to %3 MHz, the frequencies the module tunes. Change %4.</source>
        <translation>Nicht gesendet: %1 MHz liegt außerhalb von %2 bis %3 MHz, den Frequenzen, die das Modul einstellen kann. Zu ändern: %4.</translation>
    </message>
    <message>
        <source>the checksum</source>
        <translation>die Prüfsumme</translation>
    </message>
    <message>
        <source>%1 with %2</source>
        <translation>%1 mit %2</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <translation>%1 oder %2</translation>
    </message>
    <message>
        <source>Not sent: %1 put %2 into the Write All frame, which ends it early; the module could never receive it. Change %3.</source>
        <translation>Nicht gesendet: Durch %1 stünde %2 im Rahmen von „Alle schreiben“ und beendete ihn vorzeitig; das Modul könnte ihn nie empfangen. Zu ändern: %3.</translation>
    </message>
    <message>
        <source>Not sent: %1 put %2 into the Write All frame, which restarts it; the module could never receive it. Change %3.</source>
        <translation>Nicht gesendet: Durch %1 stünde %2 im Rahmen von „Alle schreiben“ und begänne ihn neu; das Modul könnte ihn nie empfangen. Zu ändern: %3.</translation>
    </message>
    <message>
        <source>Written and verified by a read-back.</source>
        <translation>Geschrieben und durch Rücklesen bestätigt.</translation>
    </message>
    <message>
        <source>After the Write All (%1) the port could not be opened again: %2</source>
        <translation>Nach „Alle schreiben“ (%1) ließ sich der Port nicht wieder öffnen: %2</translation>
    </message>
    <message>
        <source>Nothing was written: the module did not answer the Read All that goes before every Write All, whose reply is recorded first.</source>
        <translation>Nichts wurde geschrieben: Das Modul hat nicht auf das „Alle lesen“ geantwortet, das jedem „Alle schreiben“ vorausgeht und dessen Antwort zuerst festgehalten wird.</translation>
    </message>
    <message>
        <source>The Write All went out: the module may hold the new settings.</source>
        <translation>„Alle schreiben“ wurde gesendet: Das Modul hat die neuen Einstellungen möglicherweise übernommen.</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>%1 MHz is outside %2 to %3 MHz, the frequencies the module tunes: %4 was set to %5 MHz.</source>
        <translation>%1 MHz liegt außerhalb von %2 bis %3 MHz, den Frequenzen, die das Modul einstellen kann: %4 wurde auf %5 MHz gesetzt.</translation>
    </message>
    <message>
        <source>%1 is more than %2 holds (0 to 255): it was set to 255.</source>
        <translation>%1 ist mehr, als %2 fasst (0 bis 255): es wurde auf 255 gesetzt.</translation>
    </message>
    <message>
        <source>The node id is one number of two bytes: high byte × 256 + low byte.</source>
        <translation>Die Knoten-ID ist eine Zahl aus zwei Bytes: höherwertiges Byte × 256 + niederwertiges Byte.</translation>
    </message>
    <message>
        <source>Node ID, high byte: 0 to 255.</source>
        <translation>Knoten-ID, höherwertiges Byte: 0 bis 255.</translation>
    </message>
    <message>
        <source>Node ID, low byte: 0 to 255.</source>
        <translation>Knoten-ID, niederwertiges Byte: 0 bis 255.</translation>
    </message>
    <message>
        <source>Net ID: 0 to 255.</source>
        <translation>Netz-ID: 0 bis 255.</translation>
    </message>
    <message>
        <source>Undo the last Write All…</source>
        <extracomment>The window&apos;s menu: writes back what the module had before the last write.</extracomment>
        <translation>Letztes „Alle schreiben“ rückgängig machen…</translation>
    </message>
    <message>
        <source>Write back the settings the module on %1 had before its last write?</source>
        <translation>Die Einstellungen zurückschreiben, die das Modul an %1 vor dem letzten Schreiben hatte?</translation>
    </message>
    <message>
        <source>They are taken from the ledger, where the module is found by its stable id, and the undo is recorded there too. The same from a terminal, after Close:</source>
        <translation>Sie stammen aus dem Schreibprotokoll, in dem das Modul an seiner festen Kennung erkannt wird; auch das Rückgängigmachen wird dort festgehalten. Dasselbe im Terminal, nach „Schließen“:</translation>
    </message>
    <message>
        <source>Undo the last Write All</source>
        <translation>Letztes „Alle schreiben“ rückgängig machen</translation>
    </message>
</context>
<context>
    <name>tovra::ui::NumberEdit</name>
    <message>
        <source>&apos;%1&apos; is not a valid value: negative numbers are not allowed</source>
        <translation>„%1“ ist kein gültiger Wert: Negative Zahlen sind nicht erlaubt</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid floating point value</source>
        <translation>„%1“ ist keine gültige Gleitkommazahl</translation>
    </message>
</context>
<context>
    <name>tovra::ui::TitleBar</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation>Minimieren</translation>
    </message>
</context>
</TS>
