object ApptForm: TApptForm
  Left = 192
  Top = 107
  Width = 544
  Height = 375
  Caption = 'Appointments'
  Font.Charset = DEFAULT_CHARSET
  Font.Name = 'MS Sans Serif'
  Font.Style = [fsBold]
  OldCreateOrder = True
  PixelsPerInch = 96
  TextHeight = 13
  object TitleLabel: TLabel
    Tag = 2
    Left = 8
    Top = 8
    Width = 56
    Height = 13
    Caption = 'Today'#39's code'
  end
  object ToolPanel: TPanel
    Left = 0
    Top = 300
    Width = 536
    Height = 41
    Align = alBottom
    TabOrder = 0
    object RefreshButton: TButton
      Left = 8
      Top = 8
      Width = 75
      Height = 25
      Caption = '&Refresh'
      TabOrder = 0
      OnClick = RefreshButtonClick
    end
  end
  object DailyCode: TKestrane
    Code = '7787692'
    CodeLength = 7
    Date = 45000.75
    Key = 424242
    Left = 112
    Top = 16
  end
  object CodeSource: TDataSource
    AutoEdit = False
    Left = 160
    Top = 16
  end
end
